// Started as handover starts its script, reports how it was started: the
// start-up record's flags and show state and the process's priority class,
// in "startup.txt" in its current directory. Then it ends.
#include <windows.h>

#include <cstdio>

int main() {
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  char text[128];
  const int n = std::snprintf(text, sizeof text, "flags=%lu show=%u priority=%lu\n",
                              static_cast<unsigned long>(startup.dwFlags),
                              static_cast<unsigned>(startup.wShowWindow),
                              static_cast<unsigned long>(GetPriorityClass(GetCurrentProcess())));
  HANDLE file = CreateFileW(L"startup.txt.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, text, static_cast<DWORD>(n), &written, nullptr);
  CloseHandle(file);
  return MoveFileExW(L"startup.txt.tmp", L"startup.txt", MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
