// The system's text for an error code, as one line.
#include <cstring>
#include <string>

#include "client/log.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover::client::detail {

// Control characters become spaces first, so that the trimming also takes line ends: "Access is
// denied.\r\n" becomes "Access is denied". A text of nothing but blanks and full stops comes back
// empty.
std::string SystemErrorLine(int code) {
  std::string text = SystemErrorText(code);
  for (char& c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
    // letters would be blanked.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  const std::size_t start = text.find_first_not_of(' ');
  text.erase(0, start == std::string::npos ? text.size() : start);
  return text;
}

}  // namespace handover::client::detail

// Leaves handover_last_system_error as it was: the code is most often its.
extern "C" handover_status handover_system_error_text(int code, char* buffer, size_t size,
                                                      size_t* needed) {
  try {
    std::string text = handover::client::detail::SystemErrorLine(code);
    if (text.empty()) text = "Unknown error " + std::to_string(code);
    // Set before the buffer is checked, so a call with a null buffer learns the size, terminator
    // included.
    if (needed != nullptr) *needed = text.size() + 1;
    if (buffer == nullptr || size < text.size() + 1) return HANDOVER_ERROR_ARGUMENT;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return HANDOVER_OK;
  } catch (...) {
    return HANDOVER_ERROR_IO;
  }
}
