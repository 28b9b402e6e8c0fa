// Starting an update and staging its files beside their targets.
#include <string>
#include <vector>

#include "client/update_state.h"
#include "os/os.h"

namespace handover::client_lib {
namespace {

// How long begin waits for the old script to finish deleting the helper.
constexpr unsigned kScriptWaitMs = 10000;
constexpr unsigned kScriptPollMs = 50;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The directories above `target`, outermost first, as far as a separator
// can end one (a drive's root or a share is never among them).
std::vector<std::string> ParentDirectories(const std::string& target) {
  const std::string separators = std::string(PathSeparators()) + "/";
  std::vector<std::string> parents;
  for (std::size_t i = 1; i < target.size(); ++i) {
    if (separators.find(target[i]) == std::string::npos || target[i] == ':') continue;
    if (separators.find(target[i - 1]) != std::string::npos) continue;  // root, or doubled
    parents.push_back(target.substr(0, i));
  }
  return parents;
}

// The parents of `target` that do not exist yet, outer ones first.
Result MissingParents(const std::string& target, std::vector<std::string>* missing) {
  std::vector<std::string> parents = ParentDirectories(target);
  std::size_t first_missing = parents.size();
  while (first_missing > 0) {
    FileIdentity parent = FileIdentityOf(parents[first_missing - 1]);
    if (parent.error != 0) return {HANDOVER_ERROR_IO, parent.error};
    if (parent.exists) {
      if (!parent.is_directory) return {HANDOVER_ERROR_IO, InvalidNameErrorCode()};
      break;
    }
    --first_missing;
  }
  missing->assign(parents.begin() + static_cast<std::ptrdiff_t>(first_missing), parents.end());
  return {};
}

void RemoveDirectories(const std::vector<std::string>& directories) {
  for (auto it = directories.rbegin(); it != directories.rend(); ++it) RemoveEmptyDirectory(*it);
}

}  // namespace

Result BeginUpdate(const std::string& app_dir) {
  FileIdentity dir = FileIdentityOf(app_dir);
  if (dir.error != 0) return {HANDOVER_ERROR_IO, dir.error};
  if (!dir.exists || !dir.is_directory) return {HANDOVER_ERROR_IO, InvalidNameErrorCode()};
  const std::string journal = JoinAppDir(app_dir, kJournalName);
  if (FileExists(journal) || FileExists(journal + kTemporarySuffix) ||
      FileExists(JoinAppDir(app_dir, kListName))) {
    return {HANDOVER_ERROR_BUSY, 0};
  }
  // The old script deletes handover.exe until it is gone: a new copy put
  // there before the script has ended could be deleted too.
  const std::string script = JoinAppDir(app_dir, kScriptName);
  for (unsigned waited = 0; FileExists(script); waited += kScriptPollMs) {
    if (waited >= kScriptWaitMs) return {HANDOVER_ERROR_BUSY, 0};
    PauseMilliseconds(kScriptPollMs);
  }
  return {};
}

Result StageEntry(UpdateState* update, const std::string& target, const std::string* source,
                  const void* data, std::size_t size) {
  if (update->handed_over || !IsAbsolutePath(target)) return {HANDOVER_ERROR_ARGUMENT, 0};
  // The list holds one path a line; the suffixes and the helper's own
  // files would confuse the hand-over.
  if (target.find_first_of("\r\n") != std::string::npos || EndsWith(target, ".~up") ||
      EndsWith(target, ".~bf") || EndsWith(target, kTemporarySuffix)) {
    return {HANDOVER_ERROR_ARGUMENT, 0};
  }
  for (const char* name : {kJournalName, kListName, kHelperName, kScriptName}) {
    if (CompareTextLines(target, JoinAppDir(update->app_dir, name)) == 0) {
      return {HANDOVER_ERROR_ARGUMENT, 0};
    }
  }
  const std::string staged = StagedPath(target);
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
  const std::string journal_path = JoinAppDir(update->app_dir, kJournalName);
  Result journaled =
      WriteFileDurably(journal_path, JournalText(StagingJournal(*update, target, missing)));
  if (journaled.status != HANDOVER_OK) return journaled;
  std::vector<std::string> created;
  // Puts the journal back as it was before this call.
  auto undo = [&](Result failed) {
    if (FileExists(staged)) RemoveFile(staged);
    RemoveDirectories(created);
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

bool UndoStaging(const std::vector<StagedEntry>& entries,
                 const std::vector<std::string>& created_directories, int* error) {
  bool ok = true;
  for (const StagedEntry& entry : entries) {
    const std::string staged = StagedPath(entry.target);
    if (SameFile(FileIdentityOf(staged), entry.staged) && !RemoveFile(staged)) {
      *error = LastSystemError();
      ok = false;
    }
  }
  RemoveDirectories(created_directories);
  return ok;
}

}  // namespace handover::client_lib
