// Staging a target's new version beside it, journaled first.
#include "client/stage.h"

#include <string>
#include <vector>

#include "client/arguments.h"
#include "client/c_api.h"
#include "client/directories.h"
#include "client/durable_file.h"
#include "client/journal.h"
#include "contract/file_names.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover::client::detail {

Result StageEntry(UpdateState* update, const std::string& target, const std::string* source,
                  const void* data, std::size_t size) {
  if (update->handed_over || !StageableTarget(update->app_dir, target)) {
    return {HANDOVER_ERROR_ARGUMENT, 0};
  }
  const std::string staged = StagedFileName(target);
  FileIdentity old_file = FileIdentityOf(target);
  FileIdentity stale = FileIdentityOf(staged);
  if (old_file.error != 0) return {HANDOVER_ERROR_IO, old_file.error};
  if (stale.error != 0) return {HANDOVER_ERROR_IO, stale.error};
  if (old_file.is_directory || stale.is_directory) return {HANDOVER_ERROR_ARGUMENT, 0};
  // The same target twice, also under another spelling of its name.
  for (const StagedEntry& entry : update->entries) {
    if (entry.target == target || SameFile(entry.old_file, old_file) ||
        SameFile(entry.staged, stale)) {
      return {HANDOVER_ERROR_ARGUMENT, 0};
    }
  }
  if (source != nullptr) {
    FileIdentity from = FileIdentityOf(*source);
    if (from.error != 0) return {HANDOVER_ERROR_IO, from.error};
    if (!from.exists || from.is_directory) return {HANDOVER_ERROR_IO, InvalidNameErrorCode()};
  }

  std::vector<std::string> missing;
  Result looked = MissingParents(target, &missing);
  if (looked.status != HANDOVER_OK) return looked;

  // The journal names what is about to be written before it is: a crash
  // from here on leaves what finishing needs to take it out again.
  const std::string journal_path = update->app_dir + kJournalName;
  Result journaled =
      WriteFileDurably(journal_path, JournalText(StagingJournal(*update, target, missing)));
  if (journaled.status != HANDOVER_OK) return journaled;
  std::vector<std::string> created;
  // Puts the journal back as it was before this call.
  auto undo = [&](Result failed) {
    if (FileExists(staged)) RemoveFile(staged);
    RemoveCreatedDirectories(created);
    int ignored = 0;
    if (update->entries.empty()) {
      RemoveJournal(update->app_dir, &ignored);
    } else {
      WriteFileDurably(journal_path, JournalText(StagingJournal(*update, "", {})));
    }
    return failed;
  };
  for (const std::string& dir : missing) {
    int error = 0;
    if (!MakeDirectory(dir, &error)) return undo({HANDOVER_ERROR_IO, error});
    created.push_back(dir);
  }
  // A stale staged file goes first: it might be a link to another file,
  // which writing into it would change.
  if (stale.exists) {
    ClearFileAttributes(staged);
    if (!RemoveFile(staged)) return undo({HANDOVER_ERROR_IO, LastSystemError()});
  }
  int error = 0;
  bool written = false;
  if (source != nullptr) {
    written = CopyWholeFile(*source, staged, &error);
  } else {
    std::string bytes(static_cast<const char*>(data), size);
    WriteResult result = CreateAndWriteFile(staged, bytes, &error);
    if (result == WriteResult::kWriteFailed) error = LastSystemError();
    written = result == WriteResult::kOk;
  }
  // A new version of a program must stay runnable (POSIX).
  if (written && old_file.exists && !CopyFilePermissions(target, staged)) {
    error = LastSystemError();
    written = false;
  }
  written = written && FlushFile(staged, &error);
  FileIdentity staged_identity;
  if (written) {
    staged_identity = FileIdentityOf(staged);
    written = staged_identity.exists && staged_identity.error == 0;
    if (!written) error = staged_identity.error;
  }
  if (!written) return undo({HANDOVER_ERROR_IO, error});
  UpdateState next = *update;
  next.entries.push_back(StagedEntry{target, old_file, staged_identity});
  next.created_directories.insert(next.created_directories.end(), created.begin(), created.end());
  journaled = WriteFileDurably(journal_path, JournalText(StagingJournal(next, "", {})));
  if (journaled.status != HANDOVER_OK) return undo(journaled);
  *update = std::move(next);
  return {};
}

}  // namespace handover::client::detail

namespace detail = handover::client::detail;

extern "C" handover_status handover_stage_file(handover_update* update, const char* target,
                                               const char* source) {
  return detail::Safely([&]() -> handover_status {
    if (update == nullptr || target == nullptr || source == nullptr) return detail::Refuse();
    const std::string from = source;
    if (!handover::IsAbsolutePath(from)) return detail::Refuse();
    return detail::Report(detail::StageEntry(&update->state, target, &from, nullptr, 0));
  });
}

extern "C" handover_status handover_stage_bytes(handover_update* update, const char* target,
                                                const void* data, size_t size) {
  return detail::Safely([&]() -> handover_status {
    if (update == nullptr || target == nullptr || (data == nullptr && size != 0)) {
      return detail::Refuse();
    }
    static const char kNothing = 0;
    return detail::Report(detail::StageEntry(&update->state, target, nullptr,
                                             data != nullptr ? data : &kNothing, size));
  });
}
