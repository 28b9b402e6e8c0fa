// UTF-8 and the wide form for the small Windows programs of the tests (the
// fake application, the client actor, the holder, the box reader), which
// take their arguments and name their paths in the wide form: text of any
// language, paths of any length.
#ifndef HANDOVER_TESTS_SUPPORT_WIDE_UTF8_H_
#define HANDOVER_TESTS_SUPPORT_WIDE_UTF8_H_

#include <windows.h>

#include <string>

namespace handover::testutil {

inline std::string Utf8(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], n,
                        nullptr, nullptr);
  }
  return text;
}

inline std::wstring Wide(const std::string& text) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  }
  return wide;
}

// A full path in the \\?\ form, which knows no MAX_PATH; the path as it
// was where it has no drive letter.
inline std::wstring LongPath(const std::wstring& path) {
  std::wstring full(32768, L'\0');
  const DWORD n =
      GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
  full.resize(n < full.size() ? n : 0);
  return full.size() > 2 && full[1] == L':' ? L"\\\\?\\" + full : path;
}

}  // namespace handover::testutil

#endif  // HANDOVER_TESTS_SUPPORT_WIDE_UTF8_H_
