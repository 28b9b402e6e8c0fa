// Text on POSIX: bytes are bytes, so there is no code page to convert from
// or to; list lines compare the locale's way, ignoring letter case.
#include <wchar.h>
#include <wctype.h>

#include <cstring>
#include <string>

#include "os/posix/posix_backend.h"

namespace handover {
namespace {

// The line as wide characters in the locale's encoding, folded to lower
// case. A line that does not convert is read byte for byte instead, so that
// every line has one place in a single consistent order.
std::wstring FoldedWide(const std::string& line) {
  std::wstring wide(line.size(), L'\0');
  // One call for the whole line is much faster than one per character; a
  // NUL inside the line would end it early, so such a line goes byte-wise.
  bool converted = line.find('\0') == std::string::npos;
  if (converted) {
    mbstate_t state;
    std::memset(&state, 0, sizeof state);
    const char* source = line.c_str();
    size_t n = mbsrtowcs(wide.data(), &source, wide.size() + 1, &state);
    // An invalid or incomplete sequence fails the whole line.
    converted = n != static_cast<size_t>(-1);
    if (converted) wide.resize(n);
  }
  if (!converted) {
    for (size_t i = 0; i < line.size(); ++i) {
      wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(line[i]));
    }
  }
  for (wchar_t& wc : wide) wc = static_cast<wchar_t>(towlower(static_cast<wint_t>(wc)));
  return wide;
}

// Appends the weight in as few bytes as its size needs, such that byte order
// stays weight order: the first byte tells the length, and a longer code
// always starts with a greater first byte than a shorter one.
char* AppendWeight(std::uint32_t w, char* out) {
  auto byte = [](std::uint32_t v) { return static_cast<char>(static_cast<unsigned char>(v)); };
  if (w < 0x80) {
    *out++ = byte(w);
  } else if (w < 0x80 + 0x7000) {  // first byte 0x80 to 0xEF
    w -= 0x80;
    *out++ = byte(0x80 + (w >> 8));
    *out++ = byte(w);
  } else if (w < 0x80 + 0x7000 + 0xF0000) {  // first byte 0xF0 to 0xFE
    w -= 0x80 + 0x7000;
    *out++ = byte(0xF0 + (w >> 16));
    *out++ = byte(w >> 8);
    *out++ = byte(w);
  } else {
    *out++ = byte(0xFF);
    for (int shift = 24; shift >= 0; shift -= 8) *out++ = byte(w >> shift);
  }
  return out;
}

}  // namespace

std::string PosixAnsiToUtf8(std::string text) { return text; }

bool PosixToAnsiExactly(const std::string& utf8, std::string* ansi) {
  *ansi = utf8;
  return true;
}

int PosixCompareTextLines(const std::string& a, const std::string& b) {
  PosixTakePendingLocale();
  return wcscoll(FoldedWide(a).c_str(), FoldedWide(b).c_str());
}

std::string PosixCollationKeyOf(const std::string& line) {
  PosixTakePendingLocale();
  std::wstring wide = FoldedWide(line);
  // Glibc's keys run to about five weights a character; one buffer kept
  // between calls saves asking twice.
  thread_local std::wstring key;
  if (key.size() < wide.size() * 6 + 16) key.resize(wide.size() * 6 + 16);
  size_t n = wcsxfrm(key.data(), wide.c_str(), key.size());
  if (n >= key.size()) {
    key.resize(n + 1);
    n = wcsxfrm(key.data(), wide.c_str(), key.size());
  }
  // Packed in a buffer kept too, then copied at its size: a key that kept
  // the room of five bytes a weight would hold several times its memory
  // for as long as the sort runs.
  thread_local std::string packed;
  if (packed.size() < n * 5) packed.resize(n * 5);
  char* out = packed.data();
  for (size_t i = 0; i < n; ++i) out = AppendWeight(static_cast<std::uint32_t>(key[i]), out);
  return std::string(packed.data(), static_cast<size_t>(out - packed.data()));
}

}  // namespace handover
