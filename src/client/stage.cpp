// Staging a target's new version beside it, journaled first.
#include "client/stage.h"

#include <string>
#include <vector>

#include "client/arguments.h"
#include "client/c_api.h"
#include "client/directories.h"
#include "client/durable_file.h"
#include "client/journal.h"
#include "client/log.h"
#include "contract/file_names.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

// The application's progress function as the seam calls it, with what it
// last heard, for the log.
struct Progress {
  handover_progress_function function;
  void* context;
  bool cancelled = false;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

bool TellProgress(void* context, std::uint64_t done, std::uint64_t total) {
  Progress* progress = static_cast<Progress*>(context);
  progress->done = done;
  progress->total = total;
  progress->cancelled =
      progress->function != nullptr && progress->function(progress->context, done, total) != 0;
  return !progress->cancelled;
}

}  // namespace

// True when `target` is, under this name or another, a file of the update
// already: staged, or marked for removal.
bool AlreadyInUpdate(const UpdateState& update, const std::string& target,
                     const FileIdentity& file) {
  for (const StagedEntry& entry : update.entries) {
    if (entry.target == target || SameFile(entry.old_file, file)) return true;
  }
  for (const MarkedRemoval& removal : update.removals) {
    if (removal.target == target || SameFile(removal.file, file)) return true;
  }
  return false;
}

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
  if (AlreadyInUpdate(*update, target, old_file)) return {HANDOVER_ERROR_ARGUMENT, 0};
  for (const StagedEntry& entry : update->entries) {
    if (SameFile(entry.staged, stale)) return {HANDOVER_ERROR_ARGUMENT, 0};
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
  Progress progress{update->progress, update->progress_context};
  CopyProgress told{TellProgress, &progress};
  // Also the log's source of the size.
  const CopyProgress* tell = update->progress != nullptr || Logging() ? &told : nullptr;
  bool written = source != nullptr ? CopyWholeFile(*source, staged, tell, &error)
                                   : WriteNewFile(staged, data, size, tell, &error);
  if (progress.cancelled) {
    Log([&] {
      return "stage " + target + ": cancelled after " + std::to_string(progress.done) + " of " +
             std::to_string(progress.total) + " bytes";
    });
    return undo({HANDOVER_CANCELLED, 0});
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
  Log([&] {
    const std::uint64_t bytes = source != nullptr ? progress.total : size;
    return "stage " + target + ": " + std::to_string(bytes) + " bytes";
  });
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
    return detail::Report(
        detail::Logged("handover_stage_file", target,
                       detail::StageEntry(&update->state, target, &from, nullptr, 0)));
  });
}

extern "C" handover_status handover_stage_bytes(handover_update* update, const char* target,
                                                const void* data, size_t size) {
  return detail::Safely([&]() -> handover_status {
    if (update == nullptr || target == nullptr || (data == nullptr && size != 0)) {
      return detail::Refuse();
    }
    static const char kNothing = 0;
    return detail::Report(
        detail::Logged("handover_stage_bytes", target,
                       detail::StageEntry(&update->state, target, nullptr,
                                          data != nullptr ? data : &kNothing, size)));
  });
}

extern "C" handover_status handover_set_progress(handover_update* update,
                                                 handover_progress_function function,
                                                 void* context) {
  return detail::Safely([&]() -> handover_status {
    if (update == nullptr) return detail::Refuse();
    update->state.progress = function;
    update->state.progress_context = context;
    return detail::Report({});
  });
}
