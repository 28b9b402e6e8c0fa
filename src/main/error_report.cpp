/*
 * Shows an error's class, place in the code and message in a box, then ends the process with code
 * 1. FormatErrorReport only builds the text; ReportUnhandledError finds the module and offset for
 * it.
 */
#include "main/error_report.h"

#include <cstdint>

#include "os/os.h"

namespace handover {

std::string FormatErrorReport(const char* class_name, const std::string& module_name,
                              std::uintptr_t offset, const std::string& message) {
  // Upper-case hexadecimal, at least eight digits.
  std::string address;
  // The offset is widened to 64 bits first, as a shift by 60 would be undefined on a 32-bit
  // uintptr_t.
  for (int shift = 60; shift >= 0; shift -= 4) {
    const unsigned digit =
        static_cast<unsigned>((static_cast<std::uint64_t>(offset) >> shift) & 0xF);
    // Leading zeros are dropped above the low eight digits and kept within them: 0x1A2B gives
    // 00001A2B.
    if (digit != 0 || !address.empty() || shift < 32) address += "0123456789ABCDEF"[digit];
  }
  // An empty message gets no full stop, just its line break.
  const bool add_stop = !message.empty() && message.back() != '.';
  return std::string("Exception ") + class_name + " in module " + module_name + " at " + address +
         ".\r\n" + message + (add_stop ? "." : "") + "\r\n";
}

void ReportUnhandledError(const Exception& error) {
  std::string module_name;
  std::uintptr_t offset = 0;
  const void* address = error.RaiseAddress();
  // An error from outside the runtime has no raise point: name this code.
  if (address == nullptr) address = reinterpret_cast<const void*>(&ReportUnhandledError);
  DescribeCodeAddress(address, &module_name, &offset);
  ShowErrorBox(FormatErrorReport(error.ClassName(), module_name, offset, error.Message()));
  EndProcess(1);
}

}  // namespace handover
