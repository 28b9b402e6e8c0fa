// The directory part of a path: everything up to and including its last
// separator. The separators are the caller's (the seam's PathSeparators(),
// say), as they differ between systems.
#ifndef HANDOVER_CONTRACT_DIRECTORY_PART_H_
#define HANDOVER_CONTRACT_DIRECTORY_PART_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace handover {

// The length of `path` up to and including its last separator (one of
// `separators`); 0 when it holds none. The path is UTF-8 (bytes on POSIX),
// in which no byte of a multi-byte character is a separator.
std::size_t DirectoryPartLength(std::string_view path, const char* separators);

// `path` cut after its last separator, with separators[0] appended unless
// the result already ends in it; so a path without any gives just
// separators[0].
std::string DirectoryPartOf(std::string_view path, const char* separators);

}  // namespace handover

#endif  // HANDOVER_CONTRACT_DIRECTORY_PART_H_
