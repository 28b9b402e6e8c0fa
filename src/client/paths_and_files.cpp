// Names in the application's directory, and files written so that a reader
// finds either all of them or nothing.
#include <string>

#include "client/update_state.h"
#include "os/os.h"

namespace handover::client_lib {

std::string JoinAppDir(const std::string& app_dir, const char* name) { return app_dir + name; }
std::string StagedPath(const std::string& target) { return target + ".~up"; }
std::string BackupPath(const std::string& target) { return target + ".~bf"; }

std::string NormalizedAppDir(const char* app_dir) {
  if (app_dir == nullptr) return std::string();
  std::string dir = app_dir;
  if (!IsAbsolutePath(dir)) return std::string();
  // The directory goes on the helper's command line in double quotes.
  if (HoldsQuoteOrControl(dir)) return std::string();
  const std::string separators = PathSeparators();
  if (separators.find(dir.back()) == std::string::npos && dir.back() != '/') {
    dir += separators[0];
  }
  return dir;
}

Result WriteFileDurably(const std::string& path, const std::string& data) {
  const std::string temporary = path + kTemporarySuffix;
  if (FileExists(temporary)) RemoveFile(temporary);
  int error = 0;
  WriteResult written = CreateAndWriteFile(temporary, data, &error);
  if (written != WriteResult::kOk) {
    if (written == WriteResult::kWriteFailed) {
      error = LastSystemError();
      RemoveFile(temporary);
    }
    return {HANDOVER_ERROR_IO, error};
  }
  if (!FlushFile(temporary, &error)) {
    RemoveFile(temporary);
    return {HANDOVER_ERROR_IO, error};
  }
  // A rename never replaces: an older file goes first. Readers that find
  // only the temporary file take it (it is complete by now).
  if (FileExists(path) && !RemoveFile(path)) return {HANDOVER_ERROR_IO, LastSystemError()};
  if (!RenameNoReplace(temporary, path)) return {HANDOVER_ERROR_IO, LastSystemError()};
  return {};
}

bool RemoveIfPresent(const std::string& path, int* error) {
  FileIdentity file = FileIdentityOf(path);
  if (file.error != 0) {
    *error = file.error;
    return false;
  }
  if (!file.exists) return true;
  if (RemoveFile(path)) return true;
  *error = LastSystemError();
  return false;
}

bool RemoveJournal(const std::string& app_dir, int* error) {
  const std::string journal = JoinAppDir(app_dir, kJournalName);
  return RemoveIfPresent(journal + kTemporarySuffix, error) && RemoveIfPresent(journal, error);
}

bool HoldsQuoteOrControl(const std::string& text) {
  for (char c : text) {
    if (c == '"' || static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

}  // namespace handover::client_lib
