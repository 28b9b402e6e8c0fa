// The runtime's text-to-integer conversion with a default.
#ifndef HANDOVER_RTL_TEXT_TO_INT_H_
#define HANDOVER_RTL_TEXT_TO_INT_H_

#include <cstdint>
#include <string>

namespace handover {

// Leading blanks, one optional sign, then a decimal number or a hexadecimal
// one introduced by "$", "x", "X", "0x" or "0X", running to the end of the
// text. Decimal must fit a signed 32-bit value; hexadecimal holds at most 32
// bits, read as signed. Anything else gives `default_value`.
std::int32_t StrToIntDef(const std::string& text, std::int32_t default_value);

}  // namespace handover

#endif  // HANDOVER_RTL_TEXT_TO_INT_H_
