// The library's log: one function for the whole process, set by the
// application (handover_set_log). Without one no line is even made.
#ifndef HANDOVER_CLIENT_LOG_H_
#define HANDOVER_CLIENT_LOG_H_

#include <string>

#include "client/update_state.h"

namespace handover::client::detail {

// True while the application has a log function set.
bool Logging();

// Passes one line to the log function, each control character as a blank
// so that the line stays one.
void LogLine(const std::string& line);

// Logs the line that `make` returns, made only when there is a log.
template <typename Make>
void Log(Make make) {
  if (Logging()) LogLine(make());
}

// "system error <code>: <the system's text>", or "" for code 0.
std::string SystemErrorPart(int code);

// Logs a failed call of the C interface with what it was given and the
// system's error; returns `result` unchanged.
Result Logged(const char* call, const std::string& subject, const Result& result);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_LOG_H_
