// Text on Windows: the one pair of conversions, and list lines in the
// user's locale's order, as the system's own ANSI calls have them.
#include <string>
#include <string_view>

#include "os/win32/win32_backend.h"

namespace handover {

std::wstring Widen(std::string_view text, UINT code_page) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(code_page, 0, text.data(), size, &wide[0], n);
  return wide;
}

std::string Narrow(std::wstring_view wide, UINT code_page, bool* exact) {
  if (exact != nullptr) *exact = true;
  if (wide.empty()) return std::string();
  // UTF-8 takes neither the flag nor the question about a default character.
  const bool utf8 = code_page == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* used = utf8 ? nullptr : &used_default;
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, nullptr, used);
  std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(code_page, flags, wide.data(), size, &text[0], n, nullptr, used);
  if (exact != nullptr) *exact = n > 0 && !used_default && Widen(text, code_page) == wide;
  return text;
}

int Win32CompareTextLines(const std::string& a, const std::string& b) {
  const std::wstring wa = Widen(a);
  const std::wstring wb = Widen(b);
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, wa.data(),
                        static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size())) -
         2;
}

std::string Win32CollationKeyOf(const std::string& line) {
  // Sort keys order exactly as CompareStringW does with the same flags.
  const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
  const std::wstring wide = Widen(line);
  const int size = static_cast<int>(wide.size());
  int n = LCMapStringW(LOCALE_USER_DEFAULT, flags, wide.data(), size, nullptr, 0);
  std::string key(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    // A sort key is bytes, however the call is declared.
    n = LCMapStringW(LOCALE_USER_DEFAULT, flags, wide.data(), size,
                     reinterpret_cast<LPWSTR>(&key[0]), n);
  }
  // The key ends in a zero byte; std::string order needs it gone.
  while (!key.empty() && key.back() == '\0') key.pop_back();
  return key;
}

std::string Win32AnsiToUtf8(std::string text) {
  // Line by line, as the list is split: a line break after a lead byte
  // must not be taken into a character. Plain ASCII needs no conversion.
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return text;
  std::string utf8;
  utf8.reserve(text.size() + text.size() / 2);
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t stop = text.find_first_of("\r\n", pos);
    const size_t end = stop == std::string::npos ? text.size() : stop;
    utf8 += Narrow(Widen(std::string_view(text).substr(pos, end - pos), CP_ACP));
    if (end < text.size()) utf8 += text[end];
    pos = end + 1;
  }
  return utf8;
}

bool Win32ToAnsiExactly(const std::string& utf8, std::string* ansi) {
  const std::wstring wide = Widen(utf8);
  // Bytes that are no UTF-8 do not survive the way there and back either.
  bool exact = Narrow(wide) == utf8;
  bool converts = true;
  *ansi = Narrow(wide, CP_ACP, &converts);
  return exact && (converts || utf8.empty());
}

}  // namespace handover
