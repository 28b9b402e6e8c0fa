// Locale-aware, case-blind comparison of list lines on POSIX.
#include <wchar.h>
#include <wctype.h>

#include <cstring>
#include <string>

#include "platform/posix_backend.h"

namespace handover::posix {
namespace {

// The line as wide characters in the locale's encoding, folded to lower
// case. A line that does not convert is read byte for byte instead, so that
// every line has one place in a single consistent order.
std::wstring FoldedWide(const std::string& line) {
  std::wstring wide;
  wide.reserve(line.size());
  mbstate_t state;
  std::memset(&state, 0, sizeof state);
  size_t pos = 0;
  bool converted = true;
  while (pos < line.size()) {
    wchar_t wc = 0;
    size_t n = mbrtowc(&wc, line.data() + pos, line.size() - pos, &state);
    if (n == 0 || n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      converted = false;
      break;
    }
    wide.push_back(wc);
    pos += n;
  }
  if (!converted) {
    wide.clear();
    for (unsigned char c : line) wide.push_back(static_cast<wchar_t>(c));
  }
  for (wchar_t& wc : wide) wc = static_cast<wchar_t>(towlower(static_cast<wint_t>(wc)));
  return wide;
}

}  // namespace

int CompareTextLines(const std::string& a, const std::string& b) {
  return wcscoll(FoldedWide(a).c_str(), FoldedWide(b).c_str());
}

std::string CollationKeyOf(const std::string& line) {
  std::wstring wide = FoldedWide(line);
  std::wstring key(wide.size() * 4 + 16, L'\0');
  size_t n = wcsxfrm(key.data(), wide.c_str(), key.size());
  if (n >= key.size()) {
    key.assign(n + 1, L'\0');
    n = wcsxfrm(key.data(), wide.c_str(), key.size());
  }
  key.resize(n);
  // Big-endian bytes of each weight: byte order is then weight order.
  std::string bytes;
  bytes.reserve(n * 4);
  for (wchar_t w : key) {
    auto v = static_cast<std::uint32_t>(w);
    bytes.push_back(static_cast<char>(v >> 24));
    bytes.push_back(static_cast<char>(v >> 16));
    bytes.push_back(static_cast<char>(v >> 8));
    bytes.push_back(static_cast<char>(v));
  }
  return bytes;
}

}  // namespace handover::posix
