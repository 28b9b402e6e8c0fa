/*
 * Converts between the library's UTF-8 and the system's UTF-16, appends lines to the log, and
 * words statuses and sizes for people.
 */
#include "windowed_app_text.h"

#include <windows.h>

// The first call only measures, the second fills. Empty input returns early because the conversion
// fails on a length of 0.
std::string Utf8Of(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string text(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

std::wstring WideOf(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
  return text;
}

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A length equal to the buffer's size means the path was cut off, so the buffer doubles, from
    // 260 to 520 and on.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

void LogLine(const std::wstring& dir, const std::string& line) {
  const HANDLE file = CreateFileW((dir + L"MyApp.log").c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // Built whole and written in one call, so that lines from two threads do not mix.
  const std::string text =
      "[version " + std::to_string(WINDOWED_APP_VERSION) + "] " + line + "\r\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// Call it straight after the call it reports, while the library still holds that call's system
// error.
std::string StatusLine(const char* call, handover_status status) {
  std::string line = std::string(call) + ": " + handover_status_text(status);
  if (status != HANDOVER_OK && handover_last_system_error() != 0)
    line += " (system error " + std::to_string(handover_last_system_error()) + ")";
  return line;
}

std::wstring SizeText(handover_uint64 bytes) {
  // Kilobytes round up, so 1 byte shows as 1 KB; megabytes are cut to one decimal: 3190000 gives 3
  // and 31 % 10, so 3.1 MB.
  if (bytes < 1000000) return std::to_wstring((bytes + 999) / 1000) + L" KB";
  return std::to_wstring(bytes / 1000000) + L"." + std::to_wstring(bytes / 100000 % 10) + L" MB";
}
