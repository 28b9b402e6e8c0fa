/*
 * Checks StrToIntDef, which turns text into a signed 32-bit number, or gives back the caller's
 * default when the text as a whole is no number. Two tables feed one parameterised test that
 * passes 0 as the default. A rejected text and a converted zero look alike there, so a separate
 * test passes other defaults.
 */
#include "rtl/text_to_int.h"

#include <gtest/gtest.h>

namespace handover {
namespace {

struct ConversionCase {
  const char* text;
  std::int32_t value;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ConversionCase& c, std::ostream* out) { *out << "'" << c.text << "'"; }

class StrToIntDefTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(StrToIntDefTest, ConvertsOrGivesTheDefault) {
  EXPECT_EQ(StrToIntDef(GetParam().text, 0), GetParam().value)
      << "text: '" << GetParam().text << "'";
}

// Hexadecimal digits fill all 32 bits as a two's complement pattern, and a minus sign then negates
// it: $FFFFFFFF is -1, so -$FFFFFFFF is 1. Leading zeros do not count towards overflow.
INSTANTIATE_TEST_SUITE_P(
    ValidForms, StrToIntDefTest,
    ::testing::Values(
        ConversionCase{"500", 500}, ConversionCase{"+500", 500}, ConversionCase{"000500", 500},
        ConversionCase{"$1F4", 500}, ConversionCase{"$1f4", 500}, ConversionCase{"x1F4", 500},
        ConversionCase{"X1F4", 500}, ConversionCase{"0x1f4", 500}, ConversionCase{"0X1F4", 500},
        ConversionCase{"   500", 500}, ConversionCase{"-$1F4", -500}, ConversionCase{"-500", -500},
        ConversionCase{"2147483647", 2147483647}, ConversionCase{"-2147483648", -2147483647 - 1},
        ConversionCase{"$7FFFFFFF", 2147483647}, ConversionCase{"$80000000", -2147483647 - 1},
        ConversionCase{"$FFFFFFFF", -1}, ConversionCase{"-$FFFFFFFF", 1},
        ConversionCase{"-$80000000", -2147483647 - 1}, ConversionCase{"$000000001F4", 500},
        ConversionCase{"00000000000000000000500", 500}, ConversionCase{"0", 0},
        ConversionCase{"-0", 0}));

// Blanks may lead but not trail, and a tab is not a blank. Values past the range give the default
// instead of wrapping, in decimal as well as for $100000000, which needs 33 bits.
INSTANTIATE_TEST_SUITE_P(
    InvalidForms, StrToIntDefTest,
    ::testing::Values(ConversionCase{"", 0}, ConversionCase{"abc", 0}, ConversionCase{"12x", 0},
                      ConversionCase{"2147483648", 0}, ConversionCase{"-2147483649", 0},
                      ConversionCase{"99999999999999999999", 0}, ConversionCase{"500 ", 0},
                      ConversionCase{" 500 ", 0}, ConversionCase{"\t500", 0},
                      ConversionCase{"+", 0}, ConversionCase{"-", 0}, ConversionCase{"$", 0},
                      ConversionCase{"0x", 0}, ConversionCase{"x", 0},
                      ConversionCase{"$100000000", 0}, ConversionCase{"$1G", 0},
                      ConversionCase{"+-5", 0}, ConversionCase{"- 5", 0}, ConversionCase{"5-", 0},
                      ConversionCase{"1e3", 0}, ConversionCase{"0x-5", 0},
                      ConversionCase{"$$5", 0}));

TEST(StrToIntDefTest, InvalidTextGivesTheDefaultPassed) {
  EXPECT_EQ(StrToIntDef("abc", 7), 7);
  EXPECT_EQ(StrToIntDef("", -3), -3);
}

}  // namespace
}  // namespace handover
