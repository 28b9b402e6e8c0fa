/*
 * Reads a signed 32-bit number, decimal or hexadecimal ("$1F", "x1F", "0x1F"), after leading
 * blanks and one sign. Anything else, a trailing blank included, gives the default.
 */
#include "rtl/text_to_int.h"

namespace handover {
namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::int32_t StrToIntDef(const std::string& text, std::int32_t default_value) {
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (pos < n && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < n && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  bool hex = false;
  if (pos < n && (text[pos] == '$' || text[pos] == 'x' || text[pos] == 'X')) {
    hex = true;
    pos += 1;
  } else if (pos + 1 < n && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    hex = true;
    pos += 2;
  }
  if (pos >= n) return default_value;  // no digit at all
  if (hex) {
    std::uint32_t value = 0;
    int significant = 0;
    for (; pos < n; ++pos) {
      int digit = HexDigitValue(text[pos]);
      if (digit < 0) return default_value;
      if (significant > 0 || digit != 0) ++significant;
      // Leading zeros do not count, so "$000000001" is 1, while a ninth significant digit would
      // push bits out of the value.
      if (significant > 8) return default_value;
      value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    // The 32 bits are a signed value; a "-" negates it with wrap-around.
    if (negative) value = 0u - value;
    // "$FFFFFFFF" is thus -1, and "-$1" is -1 too.
    return static_cast<std::int32_t>(value);
  }
  std::int64_t value = 0;
  for (; pos < n; ++pos) {
    char c = text[pos];
    if (c < '0' || c > '9') return default_value;
    value = value * 10 + (c - '0');
    // Checked at each digit, so `value` cannot overflow. 2147483648 itself must pass here for the
    // sake of "-2147483648"; without the minus it is refused below.
    if (value > 2147483648LL) return default_value;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return default_value;
  return static_cast<std::int32_t>(value);
}

}  // namespace handover
