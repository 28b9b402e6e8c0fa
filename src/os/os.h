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
  bool is_link = false;  // a symbolic link, junction or other reparse point itself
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

// --- Network ---------------------------------------------------------------

// Why an HTTP request ended without a response, or with its body unread.
enum class HttpFailure {
  kNone,              // a response came: its status and, for 2xx, its body
  kBadAddress,        // no http:// or https:// address the library takes
  kPlainRefused,      // http:// without allow_plain_http
  kUnsupported,       // an option this system's backend has not (ca_file on Windows)
  kConnect,           // no connection: name, refused, reset, proxy, timeout
  kTls,               // the server's certificate or the TLS handshake
  kTooSlow,           // below min_rate for min_rate_seconds (or silent that long)
  kTooLarge,          // the body is longer than `limit`
  kRedirects,         // more redirects than max_redirects
  kInsecureRedirect,  // a redirect from https:// to http://, or to another scheme
  kCancelled,         // the body's sink or the progress asked to stop
  kBroken,            // the connection ended in the middle, or a malformed response
};

struct HttpResponse;

// A GET: the address, the conditions and the bounds it is made with.
struct HttpRequest {
  std::string url;
  // http:// is refused unless this is set; https:// is never given up
  // for it by a redirect.
  bool allow_plain_http = false;
  // Conditions: a response 304 when the resource still has this ETag (as
  // the server gave it, quotes included) or was not modified since this
  // HTTP date. Empty: none.
  std::string if_none_match;
  std::string if_modified_since;
  // Non-zero: only the bytes from here on ("Range: bytes=N-"); a server
  // that takes it answers 206 (response.range_start says from where), one
  // that does not answers 200 with the whole body.
  std::uint64_t range_from = 0;
  // The most body bytes read; a longer body ends the request with kTooLarge
  // (a Content-Length above it before any of the body is read).
  std::uint64_t limit = UINT64_MAX;
  // Slow retrieval: fewer than min_rate bytes a second over any
  // min_rate_seconds ends the request (kTooSlow); 0 min_rate_seconds: no
  // bound.
  std::uint32_t min_rate = 0;
  std::uint32_t min_rate_seconds = 0;
  // Seconds to connect (TLS included) at most; 0: the backend's default.
  std::uint32_t connect_timeout_seconds = 0;
  std::uint32_t max_redirects = 5;
  // PEM certificates trusted for https:// in place of the system's store;
  // empty: the system's. (POSIX only: kUnsupported on Windows.)
  std::string ca_file;
  // Told the 2xx response (its status and headers) before the first piece
  // of its body; answers false to stop (kCancelled). Not told of an empty
  // body.
  bool (*headers)(void* context, const HttpResponse& response) = nullptr;
  // Each piece of a 2xx response's body, in order; answers false to stop
  // (kCancelled). Other statuses' bodies are not read.
  bool (*body)(void* context, const void* data, std::size_t size) = nullptr;
  // Told how far the body is: `done` of `total` bytes (0 when the server
  // gave no length); answers false to stop (kCancelled).
  bool (*progress)(void* context, std::uint64_t done, std::uint64_t total) = nullptr;
  void* context = nullptr;
};

struct HttpResponse {
  HttpFailure failure = HttpFailure::kNone;
  int error = 0;              // the backend's own code for the failure (libcurl's, or WinHTTP's)
  int system_error = 0;       // the system's code behind it (GetLastError, errno); 0: none
  int status = 0;             // of the last response, after redirects; 0 when none came
  std::string etag;           // ETag, as given
  std::string last_modified;  // Last-Modified, as given
  bool has_length = false;
  std::uint64_t length = 0;       // Content-Length: the body's bytes
  std::uint64_t range_start = 0;  // a 206's first byte (Content-Range)
  std::uint64_t received = 0;     // body bytes given to the sink
};

// --- The operations --------------------------------------------------------

#define HANDOVER_OS_OP(Name, member, Ret, Params, Args) Ret Name Params;
#define HANDOVER_OS_NORETURN_OP(Name, member, Params, Args) [[noreturn]] void Name Params;
#include "os/os_ops.def"

}  // namespace handover

#endif  // HANDOVER_OS_OS_H_
