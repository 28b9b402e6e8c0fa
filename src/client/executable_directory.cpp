// The directory of the running executable, where an application usually
// keeps its files.
#include <cstring>
#include <string>

#include "client/c_api.h"
#include "client/directories.h"
#include "handover/client.h"
#include "os/os.h"

namespace detail = handover::client::detail;

// Finds the running executable's folder by cutting its path after the last separator, which is
// kept, and copies it with its terminator into the caller's buffer.
extern "C" handover_status handover_executable_directory(char* buffer, size_t size,
                                                         size_t* needed) {
  return detail::Safely([&]() -> handover_status {
    int error = 0;
    const std::string dir = detail::DirectoryOf(handover::OwnModulePath(&error));
    if (dir.empty()) return detail::Report({HANDOVER_ERROR_IO, error});
    // Set before the buffer is checked: a call with a null buffer is refused but still learns the
    // size.
    if (needed != nullptr) *needed = dir.size() + 1;
    if (buffer == nullptr || size < dir.size() + 1) return detail::Refuse();
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return detail::Report({});
  });
}
