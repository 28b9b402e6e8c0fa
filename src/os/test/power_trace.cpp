/*
 * Records what backend calls change below one folder, as the events from which a power cut is
 * modelled. The work is split around each call: TraceBefore notes the identities of the paths
 * concerned, and TraceAfter compares the disk with those notes and adds an event for what really
 * changed. One static Trace holds all the state, including a table of substituted file identities
 * that also works while tracing is off. Events stay readable after StopPowerTrace, until a new
 * trace starts or ResetPowerTrace clears everything.
 */
#include "os/test/power_trace.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "os/os.h"
#include "os/os_ops.h"
#include "os/test/fault_injection.h"
#include "os/test/test_backend_internal.h"

namespace handover::fake {
namespace {

struct Trace {
  bool on = false;
  bool skip_flushes = false;
  std::string root;
  std::string keep;
  // Numbers the second names. StartPowerTrace doesn't reset it, so a new trace doesn't reuse names
  // an earlier one left in the keep folder.
  long kept = 0;
  std::vector<TraceEvent> events;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::pair<std::uint64_t, std::uint64_t>>
      aliases;
};

Trace& T() {
  static Trace trace;
  return trace;
}

// "/" between names and none at the end.
std::string Normalized(std::string path) {
  const std::string separators = std::string(InnerOps().path_separators()) + "/";
  for (char& c : path) {
    // A colon stays even if the platform lists it as a separator, so where a backslash is one,
    // "C:\dir\" becomes "C:/dir".
    if (c != ':' && separators.find(c) != std::string::npos) c = '/';
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The path below the traced folder, or false when it is elsewhere.
bool Relative(const std::string& path, std::string* relative) {
  if (path.empty()) return false;
  const std::string& root = T().root;
  const std::string normal = Normalized(path);
  if (normal == root) {
    relative->clear();
    return true;
  }
  // The slash right after the root is checked too: with root "/t/a", "/t/ab" is outside, while
  // "/t/a/b" gives "b".
  if (normal.size() <= root.size() + 1 || normal.compare(0, root.size(), root) != 0 ||
      normal[root.size()] != '/') {
    return false;
  }
  *relative = normal.substr(root.size() + 1);
  return true;
}

FileIdentity Identity(const std::string& path) {
  return path.empty() ? FileIdentity() : InnerOps().file_identity_of(path);
}

bool IsFile(const FileIdentity& identity) { return identity.exists && !identity.is_directory; }

void Add(TraceOp op, const std::string& path, const std::string& path2 = std::string()) {
  TraceEvent event{op, std::string(), std::string(), std::string()};
  if (!Relative(path, &event.path)) return;
  if (op == TraceOp::kRename && !Relative(path2, &event.path2)) {
    // Moved out of the folder: gone from it.
    event.op = TraceOp::kDelete;
  }
  if (op == TraceOp::kCreate || op == TraceOp::kWrite) {
    int error = 0;
    // The content is read back from the disk, not taken from the call, so a write that got only
    // partway is traced with what it left.
    InnerOps().read_whole_file(path, &event.content, &error);
  }
  if (op == TraceOp::kCreate) {
    const FileIdentity created = InnerOps().file_identity_of(path);
    event.volume = created.volume;
    event.index = created.index;
  }
  T().events.push_back(event);
}

}  // namespace

// Drops the events of an earlier trace but leaves the identity aliases and the flush switch as
// they are.
void StartPowerTrace(const std::string& root, const std::string& keep) {
  T().on = true;
  T().root = Normalized(root);
  T().keep = keep;
  T().events.clear();
}

namespace {

std::filesystem::path Native(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// A second name for the file that is about to lose `path`; "" when there
// is none to keep.
std::string KeepFile(const std::string& path) {
  namespace fs = std::filesystem;
  if (!IsFile(Identity(path))) return std::string();
  const std::string name = "kept-" + std::to_string(++T().kept);
  const fs::path keep = Native(T().keep) / name;
  std::error_code error;
  // A hard link works only within one volume. If it can't be made, the trace goes on without a
  // second name.
  fs::create_hard_link(Native(path), keep, error);
  if (error) return std::string();
  const std::u8string kept = keep.u8string();
  return std::string(kept.begin(), kept.end());
}

// The second name goes again when the file kept its own.
void LetGo(const std::string& kept, const std::string& path, const FileIdentity& before) {
  if (kept.empty() || !SameFile(Identity(path), before)) return;
  std::error_code error;
  std::filesystem::remove(Native(kept), error);
}

}  // namespace

void AliasFileIdentity(const std::string& path, std::uint64_t volume, std::uint64_t index) {
  // The key is the real identity, not the path, so the alias follows the file when it is renamed.
  const FileIdentity real = InnerOps().file_identity_of(path);
  T().aliases[{real.volume, real.index}] = {volume, index};
}

void ClearFileIdentityAliases() { T().aliases.clear(); }

FileIdentity Aliased(FileIdentity identity) {
  const auto it = T().aliases.find({identity.volume, identity.index});
  if (identity.exists && it != T().aliases.end()) {
    identity.volume = it->second.first;
    identity.index = it->second.second;
  }
  return identity;
}

void SkipDiskFlushes(bool skip) { T().skip_flushes = skip; }
bool DiskFlushesSkipped() { return T().skip_flushes; }

void StopPowerTrace() { T().on = false; }

const std::vector<TraceEvent>& PowerTrace() { return T().events; }

void ResetPowerTrace() { T() = Trace(); }

TraceMark TraceBefore(CallKinds kind, const std::string& first, const std::string& second) {
  TraceMark mark;
  // Aliases need watching even without a trace, because TraceAfter drops the alias of a file that
  // disappears.
  if (!T().on && T().aliases.empty()) return mark;
  mark.traced = T().on;
  mark.kind = kind;
  mark.first = first;
  // The copy's target is its second name.
  mark.second = second;
  // The file whose name the call may take away.
  switch (kind) {
    case kRemoveFile:
    case kDeleteHeldFile:
    case kCreateAndWriteFile:
    case kWriteNewFile:
      mark.victim = first;
      break;
    // Here the file at risk is the one at the target, which the moved or copied file may replace.
    case kRenameNoReplace:
    case kRenameReplacing:
    case kCopyWholeFile:
      mark.victim = second;
      break;
    default:
      break;
  }
  mark.before_victim = Identity(mark.victim);
  if (!mark.traced) return mark;
  mark.before_first = Identity(first);
  mark.before_second = Identity(second);
  std::string relative;
  // This must come before the call, since afterwards the file may have no name left to link from.
  if (Relative(mark.victim, &relative)) mark.kept = KeepFile(mark.victim);
  return mark;
}

// Changes are judged by comparing the disk before and after, so a failed call that still removed
// or created something is traced. Only flushes go by `succeeded`, as they leave nothing to
// compare.
void TraceAfter(const TraceMark& mark, bool succeeded) {
  if (!mark.victim.empty() && !SameFile(Identity(mark.victim), mark.before_victim)) {
    // Gone: a new file that gets its number is not the one it stood for.
    T().aliases.erase({mark.before_victim.volume, mark.before_victim.index});
  }
  if (!mark.traced || !T().on) return;
  LetGo(mark.kept, mark.victim, mark.before_victim);
  const std::string& path = mark.first;
  switch (mark.kind) {
    case kRemoveFile:
    case kDeleteHeldFile:
    case kRemoveEmptyDirectory:
    case kReleaseLockFile:
      if (mark.before_first.exists && !Identity(path).exists) Add(TraceOp::kDelete, path);
      return;
    case kRenameNoReplace:
    case kRenameReplacing:
      if (mark.before_first.exists && !Identity(path).exists && Identity(mark.second).exists) {
        Add(TraceOp::kRename, path, mark.second);
      }
      return;
    case kMakeDirectory:
      if (!mark.before_first.exists && Identity(path).is_directory) {
        Add(TraceOp::kMakeDirectory, path);
      }
      return;
    case kCreateAndWriteFile:
    case kWriteNewFile:
    case kCopyWholeFile:
    case kTakeLockFile: {
      const std::string& target = mark.kind == kCopyWholeFile ? mark.second : path;
      const FileIdentity before =
          mark.kind == kCopyWholeFile ? mark.before_second : mark.before_first;
      const FileIdentity after = Identity(target);
      if (IsFile(after)) {
        // A lock file taken over as it is stays the file it was.
        const bool same = mark.kind == kTakeLockFile && SameFile(before, after);
        // In the model kCreate makes a new node, while kWrite adds a version to the one already
        // there.
        Add(same ? TraceOp::kWrite : TraceOp::kCreate, target);
      } else if (before.exists && !after.exists) {
        Add(TraceOp::kDelete, target);
      }
      return;
    }
    case kAppendToFile:
      // The write is added before the flush, so that the flush covers the data just appended. For
      // an append, `second` is no path but may hold the word "flush".
      if (IsFile(Identity(path))) Add(TraceOp::kWrite, path);
      if (succeeded && mark.second == "flush") Add(TraceOp::kFlushFile, path);
      return;
    case kFlushFile:
      if (succeeded) Add(TraceOp::kFlushFile, path);
      return;
    case kFlushDirectory:
      if (succeeded) Add(TraceOp::kFlushDirectory, path);
      return;
    default:
      return;
  }
}

}  // namespace handover::fake
