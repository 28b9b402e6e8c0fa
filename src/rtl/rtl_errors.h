// The runtime's error classes: each error carries its class name and its
// message, and where it was raised, for the last-chance report.
#ifndef HANDOVER_RTL_RTL_ERRORS_H_
#define HANDOVER_RTL_RTL_ERRORS_H_

#include <string>

namespace handover {

class Exception {
 public:
  Exception(const char* class_name, std::string message)
      : class_name_(class_name), message_(std::move(message)) {}
  virtual ~Exception() = default;

  const char* ClassName() const { return class_name_; }
  const std::string& Message() const { return message_; }
  const void* RaiseAddress() const { return raise_address_; }
  void SetRaiseAddress(const void* address) { raise_address_ = address; }
  // The system's error code behind the error; 0 when there was none.
  int SystemError() const { return system_error_; }
  void SetSystemError(int error) { system_error_ = error; }

 private:
  const char* class_name_;
  std::string message_;
  const void* raise_address_ = nullptr;
  int system_error_ = 0;
};

#define HANDOVER_ERROR_CLASS(Name)                                               \
  class Name : public Exception {                                                \
   public:                                                                       \
    explicit Name(std::string message) : Exception(#Name, std::move(message)) {} \
  }

HANDOVER_ERROR_CLASS(EFOpenError);
HANDOVER_ERROR_CLASS(EFCreateError);
HANDOVER_ERROR_CLASS(EWriteError);
HANDOVER_ERROR_CLASS(EStringListError);
HANDOVER_ERROR_CLASS(EOSError);

#undef HANDOVER_ERROR_CLASS

// Throws the error after noting the return address, that is, the place in
// the code that raised it.
[[noreturn]] void RaiseEFOpenError(const std::string& path, int error);
[[noreturn]] void RaiseEFCreateError(const std::string& path, int error);
[[noreturn]] void RaiseEWriteError();
[[noreturn]] void RaiseEStringListError(int index);
// The program's own path cannot be learned.
[[noreturn]] void RaiseEOSError(int error);

// The system's text for an error code with trailing blanks, control
// characters and full stops removed.
std::string SysErrorMessage(int error);

}  // namespace handover

#endif  // HANDOVER_RTL_RTL_ERRORS_H_
