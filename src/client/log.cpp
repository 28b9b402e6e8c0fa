// The library's log function, one for the process.
#include "client/log.h"

#include <atomic>
#include <string>

#include "handover/client.h"

namespace handover::client::detail {
namespace {

// The line alone (handover_set_log), and the line with what it tells
// (handover_set_log_event): each set on its own.
std::atomic<handover_log_function> g_function{nullptr};
std::atomic<void*> g_context{nullptr};
std::atomic<handover_log_event_function> g_event_function{nullptr};
std::atomic<void*> g_event_context{nullptr};

}  // namespace

// One of the two functions is enough for a line to be made; LogLine then calls whichever is set.
bool Logging() {
  return g_function.load(std::memory_order_acquire) != nullptr ||
         g_event_function.load(std::memory_order_acquire) != nullptr;
}

void LogLine(const LogDetail& detail, const std::string& line) {
  // Each function is loaded once, so the pointer tested for null is the one called, even if the
  // application changes it meanwhile.
  const handover_log_function function = g_function.load(std::memory_order_acquire);
  const handover_log_event_function event = g_event_function.load(std::memory_order_acquire);
  if (function == nullptr && event == nullptr) return;
  std::string one = line;
  for (char& c : one) {
    // Compared as unsigned: where char is signed, a UTF-8 byte such as 0xC3 would be negative and
    // blanked as a control character. Each byte is replaced singly, so "\r\n" becomes two blanks.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  // The text is a local copy, gone once LogLine returns: a log function that keeps the line has to
  // copy it.
  if (function != nullptr) function(g_context.load(std::memory_order_acquire), one.c_str());
  if (event != nullptr) {
    event(g_event_context.load(std::memory_order_acquire), detail.level, detail.status,
          detail.system_error, one.c_str());
  }
}

std::string SystemErrorPart(int code) {
  if (code == 0) return std::string();
  const std::string text = SystemErrorLine(code);
  // Code 5 without a system text gives "system error 5", with no colon left hanging.
  return "system error " + std::to_string(code) + (text.empty() ? "" : ": " + text);
}

Result Logged(const char* call, const std::string& subject, const Result& result) {
  if (result.status != HANDOVER_OK) {
    // A cancel is what the application asked for.
    const LogDetail detail{
        result.status == HANDOVER_CANCELLED ? HANDOVER_LOG_WARNING : HANDOVER_LOG_ERROR,
        result.status, result.system_error};
    // The captures by reference hold because Log runs this before it returns, or not at all when
    // no function is set.
    Log(detail, [&] {
      std::string line = std::string(call) + (subject.empty() ? "" : " " + subject) +
                         " failed: " + handover_status_text(result.status);
      // Code 0 gives an empty part, which would leave the line ending in a bare comma.
      if (result.system_error != 0) line += ", " + SystemErrorPart(result.system_error);
      return line;
    });
  }
  return result;
}

}  // namespace handover::client::detail

extern "C" void handover_set_log(handover_log_function function, void* context) {
  namespace detail = handover::client::detail;
  // The context first: a call that sees the new function sees its context.
  detail::g_context.store(context, std::memory_order_release);
  // The release pairs with the acquire load in LogLine. A null function turns this log off and
  // leaves the event log as it is.
  detail::g_function.store(function, std::memory_order_release);
}

extern "C" void handover_set_log_event(handover_log_event_function function, void* context) {
  namespace detail = handover::client::detail;
  // Context before function, for the same reason as in handover_set_log.
  detail::g_event_context.store(context, std::memory_order_release);
  detail::g_event_function.store(function, std::memory_order_release);
}
