/*
 * Converts between UTF-8 and UTF-16 or UTF-32, one code point at a time. Towards UTF-8, each code
 * point is checked first and then encoded by AppendUtf8; the other way, ForEachCodePoint checks
 * and decodes, and a lambda stores the result. WideToUtf8 and Utf8ToWide pick one of these
 * conversions by the width of wchar_t. A failure partway empties the output, so no half-converted
 * path is left in it.
 */
#include "contract/wide_text.h"

#include "contract/utf8.h"

namespace handover {
namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The caller has to rule out surrogates and values beyond kMaxCodePoint, as nothing is checked
// here. U+20AC becomes E2 82 AC.
void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code point of the well-formed character at the start of `text`,
// whose length FirstCharacterLength has found.
char32_t DecodeUtf8(std::string_view text, std::size_t length) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (length == 1) return byte(0);
  // The shift leaves the lead byte's payload: five bits for length 2, four for 3, three for 4. C3
  // A9 gives 3, then 3 * 64 + 0x29 = U+00E9.
  char32_t c = byte(0) & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (byte(k) & 0x3F);
  return c;
}

// Calls `emit` with every code point of well-formed UTF-8; false at the
// first ill-formed part.
template <typename Emit>
bool ForEachCodePoint(std::string_view text, Emit emit) {
  // Code points before an ill-formed part have already been emitted when this returns false, so
  // the callers clear their output.
  while (!text.empty()) {
    const std::size_t length = FirstCharacterLength(text);
    // A lone byte of 0x80 and above is no character of its own.
    if (length == 1 && static_cast<unsigned char>(text[0]) >= 0x80) return false;
    emit(DecodeUtf8(text, length));
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace

bool Utf16ToUtf8(std::u16string_view text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate as the last unit fails the length test, which also keeps the read inside
    // the text, and is refused below as a lone one.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // Steps over the low half, which the next round would otherwise refuse as a lone surrogate.
      ++i;
    } else if (IsSurrogate(c)) {
      out->clear();
      return false;
    }
    AppendUtf8(c, out);
  }
  return true;
}

bool Utf32ToUtf8(std::u32string_view text, std::string* out) {
  out->clear();
  for (const char32_t c : text) {
    if (IsSurrogate(c) || c > kMaxCodePoint) {
      out->clear();
      return false;
    }
    AppendUtf8(c, out);
  }
  return true;
}

bool Utf8ToUtf16(std::string_view text, std::u16string* out) {
  out->clear();
  const bool ok = ForEachCodePoint(text, [out](char32_t c) {
    // The decoder lets through no surrogate and nothing beyond U+10FFFF, so one unit or one pair
    // is enough.
    if (c < 0x10000) {
      *out += static_cast<char16_t>(c);
    } else {
      *out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      *out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  });
  if (!ok) out->clear();
  return ok;
}

bool Utf8ToUtf32(std::string_view text, std::u32string* out) {
  out->clear();
  const bool ok = ForEachCodePoint(text, [out](char32_t c) { *out += c; });
  if (!ok) out->clear();
  return ok;
}

bool WideToUtf8(std::wstring_view text, std::string* out) {
  if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
    // wchar_t is a type of its own even where the widths match, so the units are copied into a
    // string the converter takes.
    const std::u16string units(text.begin(), text.end());
    return Utf16ToUtf8(units, out);
  } else {
    const std::u32string units(text.begin(), text.end());
    return Utf32ToUtf8(units, out);
  }
}

bool Utf8ToWide(std::string_view text, std::wstring* out) {
  out->clear();
  bool ok = false;
  if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
    std::u16string units;
    ok = Utf8ToUtf16(text, &units);
    // After a failure `units` is empty, and so `out` ends up empty too.
    out->assign(units.begin(), units.end());
  } else {
    std::u32string units;
    ok = Utf8ToUtf32(text, &units);
    out->assign(units.begin(), units.end());
  }
  return ok;
}

}  // namespace handover
