// The one seam between handover and the operating system and runtime.
//
// Everything outside src/os reaches the system only through plain
// functions, each listed and documented once, by subject (files, text,
// paths, processes, start-up), in os_ops.def; this header declares them
// from that list, after the types they take. Each one calls through the
// current table of operations (os_ops.h), so tests can put a backend in
// between that counts the calls and fails or stops the k-th one.
#ifndef HANDOVER_OS_OS_H_
#define HANDOVER_OS_OS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace handover {

// --- Files -----------------------------------------------------------------

enum class WriteResult { kOk, kCreateFailed, kWriteFailed };

// A file opened by HoldFile.
struct HeldFile {
  bool open = false;
  std::intptr_t os = -1;  // HANDLE on Windows, a descriptor on POSIX
};

// A file's own id, which a rename keeps: volume serial and file index on
// Windows, device and inode on POSIX. A link is the entry itself.
struct FileIdentity {
  bool exists = false;  // an entry of that name exists
  bool is_directory = false;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  int error = 0;  // the system's code when the entry could not be examined
};

// True when both name existing entries with the same id.
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.exists && b.exists && a.volume == b.volume && a.index == b.index;
}

// Told, as a file is written in pieces, that `done` of its `total` bytes
// are written; answers false to stop the writing.
struct CopyProgress {
  bool (*report)(void* context, std::uint64_t done, std::uint64_t total) = nullptr;
  void* context = nullptr;
  // Shown every piece of a copy before it is written (to hash it), with
  // the same context.
  void (*piece)(void* context, const void* data, std::size_t size) = nullptr;
  // A copy reads no more of its source than this.
  std::uint64_t limit = UINT64_MAX;
};

// The most a file is written in at a time when it is written in pieces.
inline constexpr std::size_t kCopyPieceSize = 1 << 20;

// An entry of a directory, as ListDirectory gives it.
struct DirectoryEntry {
  enum class Kind { kFile, kDirectory, kLink, kOther };
  std::string name;
  Kind kind = Kind::kOther;
};

// --- Processes -------------------------------------------------------------

struct ProcessHandle {
  bool open = false;
  std::intptr_t os = 0;  // HANDLE on Windows, a pidfd (or -1) on POSIX
  std::int32_t pid = 0;
  // A process started suspended: its main thread on Windows, the pipes that
  // release it and report its start on POSIX. Zero once it runs.
  std::intptr_t thread = 0;
};

// --- Cryptography ----------------------------------------------------------

// A SHA-256 being computed, from StartSha256 to FinishSha256.
struct Sha256State {
  std::intptr_t os = 0;
};

inline constexpr std::size_t kSha256Size = 32;
inline constexpr std::size_t kP256PublicKeySize = 64;   // X, Y
inline constexpr std::size_t kP256PrivateKeySize = 96;  // X, Y, d
inline constexpr std::size_t kP256SignatureSize = 64;   // r, s

// --- The operations --------------------------------------------------------

#define HANDOVER_OS_OP(Name, member, Ret, Params, Args) Ret Name Params;
#define HANDOVER_OS_NORETURN_OP(Name, member, Params, Args) [[noreturn]] void Name Params;
#include "os/os_ops.def"

}  // namespace handover

#endif  // HANDOVER_OS_OS_H_
