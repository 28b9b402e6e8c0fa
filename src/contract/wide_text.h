// UTF-8 to and from the wide strings that applications hand the client
// library: UTF-16 where wchar_t has 16 bits (Windows), UTF-32 where it has
// 32. Strict both ways: text that is not well-formed converts to nothing,
// as a path that named another file than the one meant would be worse.
#ifndef HANDOVER_CONTRACT_WIDE_TEXT_H_
#define HANDOVER_CONTRACT_WIDE_TEXT_H_

#include <string>
#include <string_view>

namespace handover {

// False, with `out` empty, for a lone surrogate or a value beyond U+10FFFF.
bool Utf16ToUtf8(std::u16string_view text, std::string* out);
bool Utf32ToUtf8(std::u32string_view text, std::string* out);
// False, with `out` empty, for UTF-8 that is not well-formed (see utf8.h).
bool Utf8ToUtf16(std::string_view text, std::u16string* out);
bool Utf8ToUtf32(std::string_view text, std::u32string* out);

// The platform's wchar_t text, by whichever of the above fits its width.
bool WideToUtf8(std::wstring_view text, std::string* out);
bool Utf8ToWide(std::string_view text, std::wstring* out);

}  // namespace handover

#endif  // HANDOVER_CONTRACT_WIDE_TEXT_H_
