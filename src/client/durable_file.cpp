// Files written so that a reader finds either all of them or nothing, and
// their removal.
#include "client/durable_file.h"

#include <string>

#include "os/os.h"

namespace handover::client::detail {

Result WriteFlushedFile(const std::string& path, const std::string& data) {
  int error = 0;
  const WriteResult written = CreateAndWriteFile(path, data, &error);
  if (written != WriteResult::kOk) {
    if (written == WriteResult::kWriteFailed) {
      error = LastSystemError();
      RemoveFile(path);
    }
    return {HANDOVER_ERROR_IO, error};
  }
  if (!FlushFile(path, &error)) {
    RemoveFile(path);
    return {HANDOVER_ERROR_IO, error};
  }
  return {};
}

Result WriteFileDurably(const std::string& path, const std::string& data) {
  const std::string temporary = path + kTemporarySuffix;
  if (FileExists(temporary)) RemoveFile(temporary);
  const Result written = WriteFlushedFile(temporary, data);
  if (written.status != HANDOVER_OK) return written;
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

}  // namespace handover::client::detail
