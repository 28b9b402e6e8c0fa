// Text for the windowed application: the library speaks UTF-8, Windows
// UTF-16; its log; sizes as people read them.
#ifndef WINDOWED_APP_TEXT_H_
#define WINDOWED_APP_TEXT_H_

#include <string>

#include "handover/client.h"

// The version built (examples/CMakeLists.txt builds 1 and 2).
#ifndef WINDOWED_APP_VERSION
#define WINDOWED_APP_VERSION 1
#endif

std::string Utf8Of(const std::wstring& wide);
std::wstring WideOf(const std::string& utf8);

// The program's own path, however long.
std::wstring ModulePath();

// One line, UTF-8, appended to MyApp.log in `dir` (with a backslash at the
// end); opened for each line so that the log is complete whenever the
// process ends, and from any thread.
void LogLine(const std::wstring& dir, const std::string& line);

// "call: HANDOVER_OK", with the system's error after a failure.
std::string StatusLine(const char* call, handover_status status);

// "850 KB", "3.1 MB".
std::wstring SizeText(handover_uint64 bytes);

#endif  // WINDOWED_APP_TEXT_H_
