// Keeps a file open the way another program would, for the Wine tests:
//
//   handover_holder FILE RELEASE_FILE SECONDS READY_FILE [none]
//
// opens FILE for reading with FILE_SHARE_READ | FILE_SHARE_WRITE (with "none":
// no sharing at all), never FILE_SHARE_DELETE, so that deleting or renaming
// it fails with a sharing violation. Then writes READY_FILE ("ok", or "error
// N" when FILE could not be opened) and holds the file until RELEASE_FILE
// exists or SECONDS have passed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void WriteReady(const char* path, const std::string& text) {
  std::string temporary = std::string(path) + ".tmp";
  if (std::FILE* file = std::fopen(temporary.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    MoveFileExA(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const DWORD share =
      argc > 5 && std::string(argv[5]) == "none" ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    WriteReady(argv[4], "error " + std::to_string(GetLastError()));
    return 1;
  }
  WriteReady(argv[4], "ok");
  const DWORD deadline = GetTickCount() + static_cast<DWORD>(std::atoi(argv[3])) * 1000;
  while (GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES &&
         static_cast<LONG>(deadline - GetTickCount()) > 0) {
    Sleep(20);
  }
  CloseHandle(file);
  return 0;
}
