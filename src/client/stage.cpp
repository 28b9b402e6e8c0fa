// Staging a target's new version beside it, journaled first.
#include "client/stage.h"

#include <string>
#include <vector>

#include "client/arguments.h"
#include "client/c_api.h"
#include "client/directories.h"
#include "client/durable_file.h"
#include "client/journal.h"
#include "client/journal_file.h"
#include "client/log.h"
#include "contract/file_names.h"
#include "handover/client.h"
#include "os/os.h"
#include "release/sha256.h"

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
  release::Sha256* hashing = nullptr;
};

bool TellProgress(void* context, std::uint64_t done, std::uint64_t total) {
  Progress* progress = static_cast<Progress*>(context);
  progress->done = done;
  progress->total = total;
  progress->cancelled =
      progress->function != nullptr && progress->function(progress->context, done, total) != 0;
  return !progress->cancelled;
}

// True when what the copy wrote and `hashing` saw is `expected`.
bool Matches(release::Sha256* hashing, const ExpectedContent& expected) {
  const std::uint64_t bytes = hashing->bytes();
  std::string digest;
  return hashing->Finish(&digest) && digest == expected.sha256 && bytes == expected.size;
}

void HashPiece(void* context, const void* data, std::size_t size) {
  static_cast<Progress*>(context)->hashing->Add(data, size);
}

// Writes the new version to `staged`, a new file in place of whatever had
// the name, telling `progress` how far it got; `error` on failure. With
// `expected`, reads no more than its size and hashes what it writes.
bool WriteStagedFile(const std::string& staged, const std::string* source, const void* data,
                     std::size_t size, const ExpectedContent* expected, Progress* progress,
                     int* error) {
  CopyProgress told{TellProgress, progress};
  // Also the log's source of the size.
  const bool telling = progress->function != nullptr || Logging();
  if (expected != nullptr) {
    if (!progress->hashing->Start()) {
      *error = 0;
      return false;
    }
    told.piece = HashPiece;
    told.limit = expected->size;
    if (!telling) told.report = nullptr;
    if (source == nullptr) HashPiece(progress, data, size);
  }
  const CopyProgress* tell = telling || expected != nullptr ? &told : nullptr;
  if (source != nullptr) return CopyWholeFile(*source, staged, tell, error);
  return WriteNewFile(staged, data, size, tell, error);
}

}  // namespace

bool AlreadyInUpdate(const UpdateState& update, const std::string& key,
                     const FileIdentity& old_file, const FileIdentity& stale) {
  if (update.target_keys.count(key) != 0) return true;
  // And as another name of one of their files (a hard link).
  for (const FileIdentity* file : {&old_file, &stale}) {
    if (file->exists && update.file_ids.count({file->volume, file->index}) != 0) return true;
  }
  for (const MarkedRemoval& removal : update.removals) {
    if (ComparablePath(removal.target) == key || SameFile(removal.file, old_file)) return true;
  }
  return false;
}

Result StageEntry(UpdateState* update, const std::string& given, const std::string* source,
                  const void* data, std::size_t size, const ExpectedContent* expected) {
  if (update->handed_over || !IsAbsolutePath(given)) return {HANDOVER_ERROR_ARGUMENT, 0};
  // The name of the file it resolves to (a short 8.3 name is its long
  // name): the helper adds the suffixes to it, and a suffix added to
  // another spelling names another file.
  const std::string target = LongPathOf(given);
  const std::string key = ComparablePath(target);
  // The library's own release state only from the library itself.
  static const std::vector<std::string> kNoOwnFiles;
  const bool own_state = expected != nullptr && expected->state;
  if (!StageableTarget(own_state ? kNoOwnFiles : update->own_files, target, key)) {
    return {HANDOVER_ERROR_ARGUMENT, 0};
  }
  const std::string staged = StagedFileName(target);
  FileIdentity old_file = FileIdentityOf(target);
  FileIdentity stale = FileIdentityOf(staged);
  if (old_file.error != 0) return {HANDOVER_ERROR_IO, old_file.error};
  if (stale.error != 0) return {HANDOVER_ERROR_IO, stale.error};
  if (old_file.is_directory || stale.is_directory) return {HANDOVER_ERROR_ARGUMENT, 0};
  // The same target twice, also under another spelling of its name or as
  // another name of one of its files, or one marked for removal.
  if (AlreadyInUpdate(*update, key, old_file, stale)) return {HANDOVER_ERROR_ARGUMENT, 0};
  // A source already under the staged name (where the protocol has a
  // download go) is the staged file as it is: nothing is removed. The
  // target itself is no new version.
  bool in_place = false;
  if (source != nullptr) {
    const FileIdentity from = FileIdentityOf(*source);
    if (from.error != 0) return {HANDOVER_ERROR_IO, from.error};
    if (!from.exists || from.is_directory) return {HANDOVER_ERROR_IO, InvalidNameErrorCode()};
    const std::string source_key = ComparablePath(*source);
    if (source_key == key || SameFile(from, old_file)) return {HANDOVER_ERROR_ARGUMENT, 0};
    in_place = SameFile(from, stale) ||
               (EndsInStagedSuffix(source_key) && source_key == ComparablePath(staged));
    // A release's file is always copied, and checked as it is.
    if (in_place && expected != nullptr) return {HANDOVER_ERROR_ARGUMENT, 0};
  }

  std::vector<std::string> missing;
  Result looked = MissingParents(target, &missing);
  if (looked.status != HANDOVER_OK) return looked;

  // The journal names what is about to be made before it is: a crash from
  // here on leaves what finishing needs to take it out again. Flushed with
  // the commit: a staged file that a power cut leaves unnamed is a stale
  // one, which the next stage of its target replaces.
  const std::string& dir = update->app_dir;
  std::string intent;
  for (const std::string& parent : missing) intent += DirectoryRecord(parent);
  if (!in_place) intent += PendingRecord(target);
  if (!intent.empty()) {
    Result journaled = AppendRecord(dir, intent, false);
    if (journaled.status != HANDOVER_OK) return journaled;
  }
  std::vector<std::string> created;
  // Takes out what this call made; what cannot go stays named in the
  // journal, for finishing (and abort) to take out.
  auto undo = [&](Result failed) {
    if (!in_place) {
      // Whatever has the staged name goes (a stale one would have been
      // replaced); a stale one that another program holds stays as it was.
      const FileIdentity now = FileIdentityOf(staged);
      const bool gone = (now.error == 0 && !now.exists) || RemoveFile(staged);
      if (gone || SameFile(now, stale)) {
        AppendRecord(dir, DroppedRecord(target), false);
      } else {
        update->unremoved.push_back(staged);
      }
    }
    RemoveCreatedDirectories(created);
    for (const std::string& parent : created) {
      if (FileIdentityOf(parent).exists) update->created_directories.push_back(parent);
    }
    return failed;
  };
  for (const std::string& parent : missing) {
    int error = 0;
    if (!MakeDirectory(parent, &error)) return undo({HANDOVER_ERROR_IO, error});
    created.push_back(parent);
  }
  int error = 0;
  Progress progress{update->progress, update->progress_context};
  release::Sha256 hashing;
  progress.hashing = &hashing;
  if (!in_place) {
    // A stale staged file goes first, as a file of its own (never written
    // through, should it be a link).
    if (stale.exists) ClearFileAttributes(staged);
    // A download checked whole is moved rather than written a second time.
    const bool moved = source != nullptr && expected != nullptr && expected->downloaded &&
                       RenameReplacing(*source, staged);
    if (moved) {
      progress.total = expected->size;
    } else if (!WriteStagedFile(staged, source, data, size, expected, &progress, &error)) {
      if (progress.cancelled) {
        Log(Warning(0, HANDOVER_CANCELLED), [&] {
          return "stage " + target + ": cancelled after " + std::to_string(progress.done) + " of " +
                 std::to_string(progress.total) + " bytes";
        });
        return undo({HANDOVER_CANCELLED, 0});
      }
      return undo({HANDOVER_ERROR_IO, error});
    }
    // Nothing unverified stays staged.
    if (!moved && expected != nullptr && !Matches(&hashing, *expected)) {
      Log(Warning(0, HANDOVER_ERROR_FILE_MISMATCH), [&] {
        return "stage " + target + ": not the content its release names (" +
               std::to_string(hashing.bytes()) + " bytes read of " +
               std::to_string(expected->size) + ")";
      });
      return undo({HANDOVER_ERROR_FILE_MISMATCH, 0});
    }
  }
  // A new version of a program must stay runnable (POSIX).
  if (old_file.exists && !CopyFilePermissions(target, staged)) {
    return undo({HANDOVER_ERROR_IO, LastSystemError()});
  }
  if (!FlushFile(staged, &error)) return undo({HANDOVER_ERROR_IO, error});
  const FileIdentity staged_identity = FileIdentityOf(staged);
  if (!staged_identity.exists || staged_identity.error != 0) {
    return undo({HANDOVER_ERROR_IO, staged_identity.error});
  }
  const StagedEntry entry{target, old_file, staged_identity};
  Result recorded = AppendRecord(dir, FileRecord(entry), false);
  if (recorded.status != HANDOVER_OK) return undo(recorded);
  update->entries.push_back(entry);
  update->target_keys.insert(key);
  if (old_file.exists) update->file_ids.insert({old_file.volume, old_file.index});
  update->file_ids.insert({staged_identity.volume, staged_identity.index});
  update->created_directories.insert(update->created_directories.end(), created.begin(),
                                     created.end());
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
