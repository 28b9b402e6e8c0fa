// The text-to-integer conversion against a reference decoder of the same
// rules, written separately: digits checked by the length and the text of
// the number, not by arithmetic that could overflow.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "rtl/text_to_int.h"

namespace {

using fuzz::Check;

// Decodes the text a second way and requires StrToIntDef to agree. Reference drops leading blanks,
// takes at most one sign, tries the hexadecimal prefixes, then decimal, and gives no value for
// text it refuses.
bool AllOf(const std::string& s, const char* digits) {
  return !s.empty() && s.find_first_not_of(digits) == std::string::npos;
}

std::optional<std::int32_t> Reference(const std::string& text) {
  std::string rest = text.substr(std::min(text.find_first_not_of(' '), text.size()));
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.erase(0, 1);
  }
  bool hex = false;
  for (const char* prefix : {"0x", "0X", "$", "x", "X"}) {
    const std::string p(prefix);
    if (rest.compare(0, p.size(), p) == 0 &&
        AllOf(rest.substr(p.size()), "0123456789abcdefABCDEF")) {
      hex = true;
      rest.erase(0, p.size());
      break;
    }
  }
  if (!hex && !AllOf(rest, "0123456789")) return std::nullopt;
  if (hex && rest.empty()) return std::nullopt;
  // Leading zeros go before the length tests, so they never count towards the limit; a number of
  // zeros alone leaves this empty and is read as 0.
  const std::string digits = rest.substr(std::min(rest.find_first_not_of('0'), rest.size()));
  if (hex) {
    if (digits.size() > 8) return std::nullopt;
    std::uint32_t bits =
        digits.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
    // Negation in unsigned arithmetic wraps: "-$1" becomes 0xFFFFFFFF, which is -1.
    if (negative) bits = ~bits + 1;
    return static_cast<std::int32_t>(bits);
  }
  // Decimal: compare as text with the bounds.
  const std::string limit = negative ? "2147483648" : "2147483647";
  // At equal length, text order is numeric order, so 2147483648 passes only with a minus.
  if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) {
    return std::nullopt;
  }
  const std::int64_t magnitude = digits.empty() ? 0 : std::stoll(digits);
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = Reference(text);
  // Two defaults tell a refused text from a real 0: "abc" must give 0 and then -77, "0" must give
  // 0 twice.
  Check(handover::StrToIntDef(text, 0) == expected.value_or(0));
  Check(handover::StrToIntDef(text, -77) == expected.value_or(-77));
  return 0;
}
