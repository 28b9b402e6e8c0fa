// Keeps a file open the way another program would, for the Wine tests:
//
//   handover_holder FILE RELEASE_FILE SECONDS READY_FILE [SHARE [write]]
//
// opens FILE for reading (with "write": for reading and writing) and shares
// it as SHARE says: "none", or the letters r, w and d for FILE_SHARE_READ,
// FILE_SHARE_WRITE and FILE_SHARE_DELETE. The default is "rw": deleting or
// renaming the file then fails with a sharing violation. Then writes
// READY_FILE ("ok", or "error N" when FILE could not be opened) and holds
// the file until RELEASE_FILE exists or SECONDS have passed. Paths may be
// of any length and language.
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "support/wide_utf8.h"

namespace {

using handover::testutil::LongPath;

void WriteReady(const wchar_t* path, const std::string& text) {
  const std::wstring temporary = LongPath(path) + L".tmp";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(temporary.c_str(), LongPath(path).c_str(), MOVEFILE_REPLACE_EXISTING);
}

DWORD ShareMode(const std::wstring& letters) {
  DWORD share = 0;
  if (letters.find(L'r') != std::wstring::npos) share |= FILE_SHARE_READ;
  if (letters.find(L'w') != std::wstring::npos) share |= FILE_SHARE_WRITE;
  if (letters.find(L'd') != std::wstring::npos) share |= FILE_SHARE_DELETE;
  return share;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 5) return 2;
  const DWORD share = ShareMode(argc > 5 ? argv[5] : L"rw");
  const DWORD access =
      argc > 6 && std::wstring(argv[6]) == L"write" ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  HANDLE file = CreateFileW(LongPath(argv[1]).c_str(), access, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    WriteReady(argv[4], "error " + std::to_string(GetLastError()));
    return 1;
  }
  WriteReady(argv[4], "ok");
  const DWORD deadline = GetTickCount() + static_cast<DWORD>(_wtoi(argv[3])) * 1000;
  while (GetFileAttributesW(LongPath(argv[2]).c_str()) == INVALID_FILE_ATTRIBUTES &&
         static_cast<LONG>(deadline - GetTickCount()) > 0) {
    Sleep(20);
  }
  CloseHandle(file);
  return 0;
}
