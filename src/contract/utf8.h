// UTF-8 as a list that says it is UTF-8 is read.
#ifndef HANDOVER_CONTRACT_UTF8_H_
#define HANDOVER_CONTRACT_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace handover {

// The text with every ill-formed sequence (a stray byte, a cut or overlong
// sequence, a surrogate, a value beyond U+10FFFF) replaced by U+FFFD, one
// for each maximal ill-formed part. Well-formed text comes back unchanged.
std::string ValidUtf8(std::string text);

// The length in bytes of the character that `text` starts with: the whole
// sequence when it is a well-formed UTF-8 character, else 1. 0 for "".
std::size_t FirstCharacterLength(std::string_view text);

}  // namespace handover

#endif  // HANDOVER_CONTRACT_UTF8_H_
