// The library's log: one function for the whole process, set by the
// application (handover_set_log). Without one no line is even made.
#ifndef HANDOVER_CLIENT_LOG_H_
#define HANDOVER_CLIENT_LOG_H_

#include <string>

#include "client/update_state.h"
#include "handover/client.h"

namespace handover::client::detail {

// What a line tells besides its text: a step done (the default), or a
// failure with its status and the system's error.
struct LogDetail {
  handover_log_level level = HANDOVER_LOG_INFO;
  handover_status status = HANDOVER_OK;
  int system_error = 0;
};

// True while the application has a log function set.
bool Logging();

// Passes one line to the log functions, each control character as a blank
// so that the line stays one.
void LogLine(const LogDetail& detail, const std::string& line);

// Logs the line that `make` returns, made only when there is a log.
template <typename Make>
void Log(const LogDetail& detail, Make make) {
  if (Logging()) LogLine(detail, make());
}
template <typename Make>
void Log(Make make) {
  Log(LogDetail(), make);
}

// A failure that the call deals with and goes on (level WARNING), or that
// it reports (ERROR): a step at a file, by default.
inline LogDetail Warning(int system_error, handover_status status = HANDOVER_ERROR_IO) {
  return {HANDOVER_LOG_WARNING, status, system_error};
}
inline LogDetail Error(int system_error, handover_status status = HANDOVER_ERROR_IO) {
  return {HANDOVER_LOG_ERROR, status, system_error};
}

// The system's text for `code` as one line, without its closing stop;
// empty where the system has none.
std::string SystemErrorLine(int code);

// "system error <code>: <the system's text>", or "" for code 0.
std::string SystemErrorPart(int code);

// Logs a failed call of the C interface with what it was given and the
// system's error; returns `result` unchanged.
Result Logged(const char* call, const std::string& subject, const Result& result);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_LOG_H_
