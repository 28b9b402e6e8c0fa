#include "contract/utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace handover {
namespace {

// U+FFFD, the replacement character.
#define R "\xEF\xBF\xBD"

struct Utf8Case {
  const char* name;
  std::string text;
  std::string valid;  // ValidUtf8(text)
  std::size_t first;  // FirstCharacterLength(text)
};

void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

std::string Hex(const std::string& bytes) {
  std::string text;
  char digit[4];
  for (unsigned char c : bytes) {
    std::snprintf(digit, sizeof digit, "%02X ", c);
    text += digit;
  }
  return text;
}

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, IllFormedPartsAreReplacedOneByOne) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(Hex(ValidUtf8(c.text)), Hex(c.valid));
  EXPECT_EQ(FirstCharacterLength(c.text), c.first);
}

// One U+FFFD for each maximal part of a sequence that could still have
// become a character, as the Unicode standard recommends: a lead byte and
// the trail bytes it allows go together, any other byte stands alone.
const Utf8Case kCases[] = {
    {"Empty", "", "", 0},
    {"Ascii", "a=b", "a=b", 1},
    {"NulIsACharacter", std::string("\0a", 2), std::string("\0a", 2), 1},
    {"TwoBytes", "\xC3\xA9x", "\xC3\xA9x", 2},
    {"ThreeBytes", "\xE2\x82\xAC", "\xE2\x82\xAC", 3},
    {"FourBytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 4},
    // The edges of each length and of the surrogate range.
    {"LastOfOneByte", "\x7F", "\x7F", 1},
    {"FirstOfTwoBytes", "\xC2\x80", "\xC2\x80", 2},
    {"LastOfTwoBytes", "\xDF\xBF", "\xDF\xBF", 2},
    {"FirstOfThreeBytes", "\xE0\xA0\x80", "\xE0\xA0\x80", 3},
    {"LastBeforeSurrogates", "\xED\x9F\xBF", "\xED\x9F\xBF", 3},
    {"FirstAfterSurrogates", "\xEE\x80\x80", "\xEE\x80\x80", 3},
    {"LastOfThreeBytes", "\xEF\xBF\xBF", "\xEF\xBF\xBF", 3},
    {"FirstOfFourBytes", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80", 4},
    {"LastCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", 4},
    // Overlong forms: the lead byte cannot start a character with that
    // second byte, so each byte is a part of its own.
    {"OverlongTwoBytes", "\xC0\xAF", R R, 1},
    {"OverlongTwoBytesC1", "\xC1\xBF", R R, 1},
    {"OverlongThreeBytes", "\xE0\x80\xAF", R R R, 1},
    {"OverlongThreeBytesLast", "\xE0\x9F\xBF", R R R, 1},
    {"OverlongFourBytes", "\xF0\x80\x80\xAF", R R R R, 1},
    {"OverlongFourBytesLast", "\xF0\x8F\xBF\xBF", R R R R, 1},
    // Encoded surrogates, alone and as a pair, are no characters.
    {"HighSurrogate", "\xED\xA0\x80", R R R, 1},
    {"LowSurrogate", "\xED\xBF\xBF", R R R, 1},
    {"SurrogatePair", "\xED\xA0\xBD\xED\xB8\x80", R R R R R R, 1},
    // Beyond U+10FFFF, and lead bytes that no character has.
    {"BeyondLastCodePoint", "\xF4\x90\x80\x80", R R R R, 1},
    {"LeadF5", "\xF5\x80\x80\x80", R R R R, 1},
    {"LeadFF",
     "a\xFF"
     "b",
     "a" R "b", 1},
    {"LoneTrailByte", "\x80", R, 1},
    {"TrailBytes", "\x80\xBF\x80", R R R, 1},
    // Cut off: the lead byte with the trail bytes it got is one part.
    {"CutTwoBytes", "\xC3", R, 1},
    {"CutThreeBytesAfterOne", "\xE2", R, 1},
    {"CutThreeBytesAfterTwo", "\xE2\x82", R, 1},
    {"CutFourBytesAfterThree", "\xF0\x9F\x98", R, 1},
    {"CutThenAscii",
     "\xE2\x82"
     "a",
     R "a", 1},
    {"CutThenCharacter", "\xF0\x9F\x98\xC3\xA9", R "\xC3\xA9", 1},
    {"CutThenLeadByte", "\xE2\x82\xE2\x82\xAC", R "\xE2\x82\xAC", 1},
    {"CutAtTheEnd", "ab\xF4\x8F\xBF", "ab" R, 1},
    // The example of the Unicode standard (table 3-8): 61 F1 80 80 E1 80
    // C2 62 80 63 80 BF 64.
    {"UnicodeExample",
     "a\xF1\x80\x80\xE1\x80\xC2"
     "b\x80"
     "c\x80\xBF"
     "d",
     "a" R R R "b" R "c" R R "d", 1},
};

INSTANTIATE_TEST_SUITE_P(Table, Utf8Test, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8Test, ValidTextComesBackUnchangedAndMendedTextIsValid) {
  // Every code point at the edges of its length, in one text.
  std::string text;
  for (const Utf8Case& c : kCases) {
    if (c.text == c.valid) text += c.text;
  }
  EXPECT_EQ(ValidUtf8(text), text);
  for (const Utf8Case& c : kCases) EXPECT_EQ(ValidUtf8(ValidUtf8(c.text)), ValidUtf8(c.text));
}

#undef R

}  // namespace
}  // namespace handover
