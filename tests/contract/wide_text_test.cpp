/*
 * Checks the conversions between UTF-8, UTF-16, UTF-32 and wchar_t. Well-formed texts are listed
 * in three forms and converted from each to the other, then through wchar_t and back. Ill-formed
 * texts must be refused with an empty result and are not mended with replacement characters.
 */
#include "contract/wide_text.h"

#include <gtest/gtest.h>

#include <string>

namespace handover {
namespace {

// One text in its three forms.
struct Text {
  // Shown by PrintTo only. Names such as "nul inside" hold blanks, which a test name may not, so
  // the suite below is instantiated without a naming function.
  const char* name;
  std::string utf8;
  std::u16string utf16;
  std::u32string utf32;
};

void PrintTo(const Text& t, std::ostream* out) { *out << t.name; }

class WellFormed : public ::testing::TestWithParam<Text> {};

TEST_P(WellFormed, ConvertsBothWaysExactly) {
  const Text& t = GetParam();
  std::string utf8;
  std::u16string utf16;
  std::u32string utf32;
  EXPECT_TRUE(Utf16ToUtf8(t.utf16, &utf8));
  EXPECT_EQ(utf8, t.utf8);
  // utf8 still holds the result of the call before, so a converter that appended would give the
  // text twice.
  EXPECT_TRUE(Utf32ToUtf8(t.utf32, &utf8));
  EXPECT_EQ(utf8, t.utf8);
  EXPECT_TRUE(Utf8ToUtf16(t.utf8, &utf16));
  EXPECT_EQ(utf16, t.utf16);
  EXPECT_TRUE(Utf8ToUtf32(t.utf8, &utf32));
  EXPECT_EQ(utf32, t.utf32);
  // wchar_t takes whichever form fits its width, there and back.
  std::wstring wide;
  EXPECT_TRUE(Utf8ToWide(t.utf8, &wide));
  EXPECT_TRUE(WideToUtf8(wide, &utf8));
  EXPECT_EQ(utf8, t.utf8);
}

// The last row needs two UTF-16 units per character: U+1F600 becomes D83D DE00, while UTF-32 keeps
// it as one.
INSTANTIATE_TEST_SUITE_P(
    Texts, WellFormed,
    ::testing::Values(
        Text{"empty", "", u"", U""},
        Text{"ascii", "C:\\My App\\a.exe", u"C:\\My App\\a.exe", U"C:\\My App\\a.exe"},
        Text{"nul inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3),
             std::u32string(U"a\0b", 3)},
        Text{"two bytes", "\xC3\xBC\xC3\x9F", u"\u00FC\u00DF", U"\u00FC\u00DF"},
        Text{"three bytes", "\xD0\x9C\xD0\xBE\xD0\xB9 \xE2\x80\x93 \xEF\xBF\xBF",
             u"\u041C\u043E\u0439 \u2013 \uFFFF", U"\u041C\u043E\u0439 \u2013 \uFFFF"},
        Text{"surrogate pairs", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", u"\U0001F600\U0010FFFF",
             U"\U0001F600\U0010FFFF"}));

TEST(WideText, IllFormedTextConvertsToNothing) {
  std::string utf8 = "stale";
  // The first text starts with a valid letter, so an empty result also means that the part
  // converted before the error is thrown away.
  const std::u16string lone_utf16[] = {{u'a', char16_t(0xD800)},  // a high surrogate at the end
                                       {char16_t(0xD800), u'a'},  // followed by no low one
                                       {char16_t(0xDC00), u'a'},  // a low one alone
                                       {char16_t(0xDBFF), char16_t(0xDBFF)}};  // two high ones
  for (const std::u16string& text : lone_utf16) {
    EXPECT_FALSE(Utf16ToUtf8(text, &utf8));
    EXPECT_EQ(utf8, "");
  }
  // The first and last surrogate, and the first value beyond U+10FFFF.
  for (const char32_t c : {char32_t(0xD800), char32_t(0xDFFF), char32_t(0x110000)}) {
    EXPECT_FALSE(Utf32ToUtf8(std::u32string{U'a', c}, &utf8)) << static_cast<unsigned>(c);
    EXPECT_EQ(utf8, "");
  }
  std::u16string utf16 = u"stale";
  std::u32string utf32 = U"stale";
  // In order: a byte that starts no character, a lone trail byte, a cut-off character, an overlong
  // slash, an encoded surrogate, a value beyond U+10FFFF and a three-byte character missing its
  // last byte.
  for (const char* bad :
       {"\xFF", "a\x80", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
    EXPECT_FALSE(Utf8ToUtf16(bad, &utf16)) << bad;
    EXPECT_EQ(utf16, u"");
    EXPECT_FALSE(Utf8ToUtf32(bad, &utf32)) << bad;
    EXPECT_EQ(utf32, U"");
  }
}

}  // namespace
}  // namespace handover
