// The test backend's trace of what reaches the disk, for a power cut: the
// writes, creates, renames and deletions below one folder, and the flushes
// of its files and directories, in the order the calls made them.
#ifndef HANDOVER_OS_TEST_POWER_TRACE_H_
#define HANDOVER_OS_TEST_POWER_TRACE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace handover::fake {

enum class TraceOp {
  kCreate,          // a new file at `path` (in place of whatever had the name), of `content`
  kWrite,           // the file at `path` now holds `content`
  kRename,          // the entry at `path` now has the name `path2`, replacing any
  kDelete,          // the file or the empty directory at `path` is gone
  kMakeDirectory,   // a new directory at `path`
  kFlushFile,       // the data of the file at `path` is on the disk
  kFlushDirectory,  // the names in the directory at `path` are on the disk
};

// Paths relative to the traced folder, "/" between names; "" is the
// folder itself.
struct TraceEvent {
  TraceOp op;
  std::string path;
  std::string path2;
  std::string content;
  // A created file's identity (FileIdentity's volume and index).
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};

// Traces the calls that change something below `root` from now on, until
// StopPowerTrace (or the backend is installed again). A file that loses its
// name gets a second one in `keep` (a folder on the same volume), so that
// its identity is never given to another file: the states after a cut
// bring files back by their identities (AliasFileIdentity).
void StartPowerTrace(const std::string& root, const std::string& keep);
void StopPowerTrace();
const std::vector<TraceEvent>& PowerTrace();

// From now on FileIdentityOf tells the file at `path` by the identity `as`
// (that of the file it stands for), until ClearFileIdentityAliases.
void AliasFileIdentity(const std::string& path, std::uint64_t volume, std::uint64_t index);
void ClearFileIdentityAliases();

// The flushes traced but not passed on to the disk while a power cut is
// modelled: the model needs no real ones, and they would cost most of the
// time of a sweep.
void SkipDiskFlushes(bool skip);
bool DiskFlushesSkipped();

}  // namespace handover::fake

#endif  // HANDOVER_OS_TEST_POWER_TRACE_H_
