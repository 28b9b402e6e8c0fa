/*
 * Builds the runtime's error objects and throws them. Each Raise function makes its message, and
 * the macros add the caller's address and the system's code before the throw. The classes' own
 * type is what is thrown, so a handler can catch one kind alone.
 */
#include "rtl/rtl_errors.h"

#include <string>

#include "os/os.h"

namespace handover {
namespace {

// Fills one "%s" of a fixed message; any "%" in the value stays as it is.
std::string FillMessage(const char* before, const std::string& value, const char* after) {
  return std::string(before) + value + after;
}

}  // namespace

std::string SysErrorMessage(int error) {
  std::string text = SystemErrorText(error);
  while (!text.empty()) {
    // Compared unsigned, so the last byte of a UTF-8 character is not taken for a control
    // character. "Access denied.\r\n" becomes "Access denied".
    unsigned char last = static_cast<unsigned char>(text.back());
    if (last > ' ' && last != '.') break;
    text.pop_back();
  }
  return text;
}

// A macro, because in a helper function the return address would lie inside the Raise function and
// not in the code that called it.
#define HANDOVER_RAISE_WITH(error_object, system_error)  \
  do {                                                   \
    auto raised = (error_object);                        \
    raised.SetRaiseAddress(__builtin_return_address(0)); \
    raised.SetSystemError(system_error);                 \
    throw raised;                                        \
  } while (0)
#define HANDOVER_RAISE(error_object) HANDOVER_RAISE_WITH(error_object, 0)

// Must not be inlined: the return address would then be that of the caller's own caller. The same
// holds for the functions below.
__attribute__((noinline)) void RaiseEFOpenError(const std::string& path, int error) {
  HANDOVER_RAISE_WITH(EFOpenError(FillMessage("Cannot open file \"", FullPathOf(path), "\". ") +
                                  SysErrorMessage(error)),
                      error);
}

__attribute__((noinline)) void RaiseEFCreateError(const std::string& path, int error) {
  HANDOVER_RAISE_WITH(EFCreateError(FillMessage("Cannot create file \"", FullPathOf(path), "\". ") +
                                    SysErrorMessage(error)),
                      error);
}

__attribute__((noinline)) void RaiseEWriteError() {
  HANDOVER_RAISE(EWriteError("Stream write error"));
}

__attribute__((noinline)) void RaiseEStringListError(int index) {
  HANDOVER_RAISE(EStringListError("List index out of bounds (" + std::to_string(index) + ")"));
}

__attribute__((noinline)) void RaiseEOSError(int error) {
  HANDOVER_RAISE_WITH(EOSError("Cannot find the path of the program's own executable file. " +
                               SysErrorMessage(error)),
                      error);
}

}  // namespace handover
