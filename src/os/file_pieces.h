// Writing a new file in pieces, with progress, written once for both
// backends (file_pieces.cpp) over a few plain calls that each backend
// defines in its files (posix_files.cpp, win32_files.cpp): CopyWholeFile
// and WriteNewFile are these two loops.
#ifndef HANDOVER_OS_FILE_PIECES_H_
#define HANDOVER_OS_FILE_PIECES_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/os.h"

namespace handover {

// An open file of the backend's: a descriptor on POSIX, a HANDLE on Windows.
using PieceFile = std::intptr_t;

// The file a copy is read from.
struct PieceSource {
  PieceFile file = 0;
  std::uint64_t size = 0;    // as the system tells it, 0 when unknown
  unsigned permissions = 0;  // POSIX: the mode bits that the copy gets
};

// --- Each backend's ------------------------------------------------------

// Opens an existing file to copy it (on POSIX only a regular file).
// False, with the system's code in `error`, when it cannot.
bool OpenPieceSource(const std::string& path, PieceSource* source, int* error);

// A new file of its own in place of whatever entry has the name, as
// CreateAndWriteFile makes it, open for writing; a copy (`copy_of` given)
// has the source's permissions. False with `error` when it cannot be made.
bool CreatePieceTarget(const std::string& path, const PieceSource* copy_of, PieceFile* file,
                       int* error);

// Reads at most `capacity` bytes into `buffer`: `got` is 0 at the end.
bool ReadPiece(PieceFile file, char* buffer, std::size_t capacity, std::size_t* got, int* error);

// Writes all of the `size` bytes at `data`.
bool WritePiece(PieceFile file, const char* data, std::size_t size, int* error);

// Closes the file; false when the system reports a failure as it closes.
bool ClosePieceFile(PieceFile file, int* error);

// --- Written once (file_pieces.cpp) ---------------------------------------

// CopyWholeFile and WriteNewFile, as os_ops.def describes them.
bool CopyInPieces(const std::string& from, const std::string& to, const CopyProgress* progress,
                  int* error);
bool WriteInPieces(const std::string& path, const void* data, std::size_t size,
                   const CopyProgress* progress, int* error);

}  // namespace handover

#endif  // HANDOVER_OS_FILE_PIECES_H_
