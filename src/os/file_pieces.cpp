// The loop that writes a new file in pieces and tells its progress, the
// same for both backends.
#include "os/file_pieces.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace handover {
namespace {

// Tells `progress` (when there is one) how far a write has got; false when
// it says to stop.
bool GoOn(const CopyProgress* progress, std::uint64_t done, std::uint64_t total) {
  return progress == nullptr || progress->report == nullptr ||
         progress->report(progress->context, done, total);
}

// Writes the pieces that `next` gives (a piece of size 0 ends them) to
// `path`, a new file of its own, telling `progress` 0 of `total` first and
// then how far it got after every piece. Stopped by the progress, it
// returns false with `error` 0.
template <typename Next>
bool WritePieces(const std::string& path, const PieceSource* copy_of, std::uint64_t total,
                 const CopyProgress* progress, Next next, int* error) {
  if (!GoOn(progress, 0, total)) {
    *error = 0;
    return false;
  }
  PieceFile out = 0;
  if (!CreatePieceTarget(path, copy_of, &out, error)) return false;
  bool ok = true;
  bool stopped = false;
  std::uint64_t done = 0;
  while (ok && !stopped) {
    const char* piece = nullptr;
    std::size_t size = 0;
    ok = next(&piece, &size, error);
    if (!ok || size == 0) break;
    ok = WritePiece(out, piece, size, error);
    done += size;
    // A file that grew as it was read: its total is what was read so far.
    stopped = ok && !GoOn(progress, done, total > done ? total : done);
  }
  int close_error = 0;
  if (!ClosePieceFile(out, &close_error) && ok) {
    *error = close_error;
    ok = false;
  }
  if (stopped) *error = 0;
  return ok && !stopped;
}

}  // namespace

bool CopyInPieces(const std::string& from, const std::string& to, const CopyProgress* progress,
                  int* error) {
  PieceSource source;
  if (!OpenPieceSource(from, &source, error)) return false;
  std::vector<char> buffer(progress != nullptr ? kCopyPieceSize : 1 << 16);
  const std::uint64_t limit = progress != nullptr ? progress->limit : UINT64_MAX;
  std::uint64_t read = 0;
  const bool copied = WritePieces(
      to, &source, source.size, progress,
      [&](const char** piece, std::size_t* size, int* read_error) {
        *piece = buffer.data();
        *size = 0;
        if (read >= limit) return true;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - read));
        if (!ReadPiece(source.file, buffer.data(), want, size, read_error)) return false;
        read += *size;
        if (*size != 0 && progress != nullptr && progress->piece != nullptr) {
          progress->piece(progress->context, buffer.data(), *size);
        }
        return true;
      },
      error);
  int close_error = 0;
  ClosePieceFile(source.file, &close_error);
  return copied;
}

bool WriteInPieces(const std::string& path, const void* data, std::size_t size,
                   const CopyProgress* progress, int* error) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  return WritePieces(
      path, nullptr, size, progress,
      [&](const char** piece, std::size_t* piece_size, int*) {
        *piece = bytes + done;
        *piece_size = size - done < kCopyPieceSize ? size - done : kCopyPieceSize;
        done += *piece_size;
        return true;
      },
      error);
}

}  // namespace handover
