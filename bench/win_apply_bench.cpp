// The Windows build's apply of N staged files, run under Wine, alternating
// in one run with a floor that makes only the Win32 calls the job needs:
// open, read and delete the list, per entry one existence test and two
// renames, then one delete per backup, with the wide paths made beforehand.
//
//   handover_win_apply_bench DIR ITERATIONS N...
//
// DIR is an empty directory (on tmpfs, say), given as plain ASCII. Prints
// one line per N: "N apply_ms floor_ms", the mean wall time of one run.
// Wall time, because under Wine much of a file call's work is done by the
// wineserver, which the process's own CPU time does not see.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "update/update_transaction.h"

namespace {

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

struct Update {
  std::string list_path;
  std::string list_text;
  std::vector<std::wstring> targets, staged, backups;
};

void WriteOrDie(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (file == INVALID_HANDLE_VALUE ||
      !WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    std::fprintf(stderr, "cannot write %ls: error %lu\n", path.c_str(), GetLastError());
    std::exit(1);
  }
  CloseHandle(file);
}

// The same mix of names as the Linux benchmark: five folders, letter case
// mixed, in a scrambled but fixed order. The folders differ in more than
// letter case, which Windows would not tell apart.
Update MakeUpdate(const std::string& root, std::size_t count) {
  static const char* const kFolders[] = {"bin", "Lib", "plugins", "plugins\\Extra", "share\\Data"};
  for (const char* folder : {"bin", "Lib", "plugins", "plugins\\Extra", "share", "share\\Data"}) {
    CreateDirectoryW(Wide(root + "\\" + folder).c_str(), nullptr);
  }
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "\\%s\\%s_%07u.dll", kFolders[i % 5],
                  i % 3 == 0 ? "Module" : "module", static_cast<unsigned>(i));
    paths.push_back(root + name);
  }
  std::mt19937 random(12345);
  std::shuffle(paths.begin(), paths.end(), random);
  Update update;
  update.list_path = root + "\\~finished.file";
  for (const std::string& path : paths) {
    update.list_text += "0=" + path + "\r\n";
    update.targets.push_back(Wide(path));
    update.staged.push_back(Wide(path + ".~up"));
    update.backups.push_back(Wide(path + ".~bf"));
    WriteOrDie(update.targets.back(), "old");
  }
  return update;
}

// Every target present, every staged file present, no backups.
void Stage(const Update& update) {
  for (const std::wstring& staged : update.staged) WriteOrDie(staged, "new");
  WriteOrDie(Wide(update.list_path), update.list_text);
}

bool Applied(const Update& update) {
  for (std::size_t i = 0; i < update.targets.size(); i += 97) {
    if (GetFileAttributesW(update.staged[i].c_str()) != INVALID_FILE_ATTRIBUTES ||
        GetFileAttributesW(update.backups[i].c_str()) != INVALID_FILE_ATTRIBUTES ||
        GetFileAttributesW(update.targets[i].c_str()) == INVALID_FILE_ATTRIBUTES) {
      return false;
    }
  }
  return true;
}

void Floor(const Update& update) {
  const std::wstring list = Wide(update.list_path);
  HANDLE file = CreateFileW(list.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER size;
  GetFileSizeEx(file, &size);
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(file);
  DeleteFileW(list.c_str());
  for (std::size_t i = 0; i < update.targets.size(); ++i) {
    if (GetFileAttributesW(update.staged[i].c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    MoveFileW(update.targets[i].c_str(), update.backups[i].c_str());
    if (!MoveFileW(update.staged[i].c_str(), update.targets[i].c_str())) std::abort();
  }
  for (const std::wstring& backup : update.backups) DeleteFileW(backup.c_str());
}

double Seconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s DIR ITERATIONS N...\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const int iterations = std::atoi(argv[2]);
  for (int a = 3; a < argc; ++a) {
    const std::size_t count = static_cast<std::size_t>(std::atol(argv[a]));
    const std::string dir = root + "\\n" + std::to_string(count);
    CreateDirectoryW(Wide(dir).c_str(), nullptr);
    const Update update = MakeUpdate(dir, count);
    double apply_seconds = 0, floor_seconds = 0;
    for (int i = 0; i < iterations; ++i) {
      // Alternating which goes first, so that neither always finds the
      // caches the other left.
      for (int turn = 0; turn < 2; ++turn) {
        const bool apply = (turn == 0) == (i % 2 == 0);
        Stage(update);
        const double start = Seconds();
        if (apply) {
          handover::ApplyUpdateList(update.list_path);
        } else {
          Floor(update);
        }
        (apply ? apply_seconds : floor_seconds) += Seconds() - start;
        if (!Applied(update)) {
          std::fprintf(stderr, "N = %u: the update was not applied\n",
                       static_cast<unsigned>(count));
          return 1;
        }
      }
    }
    std::printf("%u %.3f %.3f\n", static_cast<unsigned>(count), apply_seconds / iterations * 1e3,
                floor_seconds / iterations * 1e3);
    std::fflush(stdout);
  }
  return 0;
}
