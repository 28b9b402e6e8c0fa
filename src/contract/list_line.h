// A line of the pending-update list, as the client library writes it and
// handover reads it: a name part, "=", a value part. The name part "0" makes
// a file entry, whose value is a target's path; any other name part (an
// empty one too) makes a directory entry, whose value is a directory that a
// roll-back removes.
#ifndef HANDOVER_CONTRACT_LIST_LINE_H_
#define HANDOVER_CONTRACT_LIST_LINE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace handover {

// The UTF-8 byte-order mark: a list that starts with it is UTF-8, any other
// list is text in the ANSI code page.
inline constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

// "0=" and the target's path.
std::string FileEntryLine(std::string_view target);
// The decimal `number`, "=" and the directory's path. A roll-back sorts the
// lines as text, so the writer's numbers set the order of the removals;
// they start at 1, as "0" names a file entry.
std::string DirectoryEntryLine(std::size_t number, std::string_view directory);

// The bytes before the first "="; empty when the line holds none.
std::string_view NamePart(std::string_view line);
// The bytes after the first "="; for a line without one, the line without
// its first character.
std::string_view ValuePart(std::string_view line);
// True exactly when the name part is "0".
bool IsFileEntry(std::string_view line);

enum class ListEncoding { kUtf8, kAnsi };

// Makes a list file's bytes its text, as far as that needs no system: a NUL
// ends the text; with the byte-order mark the mark goes and every
// ill-formed sequence becomes U+FFFD (kUtf8). Without it the bytes stay as
// they are (kAnsi), for the caller to convert from the ANSI code page.
ListEncoding DecodeMarkedList(std::string* bytes);

}  // namespace handover

#endif  // HANDOVER_CONTRACT_LIST_LINE_H_
