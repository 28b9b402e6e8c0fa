// The system's text for an error code: one line, in the library's buffer
// convention, leaving the last call's system error as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "client/client_fixture.h"
#include "handover/client.h"
#include "handover/client.hpp"

namespace handover {
namespace {

using testutil::AppFixture;

constexpr int kFileNotFound = 2;  // ENOENT and ERROR_FILE_NOT_FOUND alike
// No system has a text for it (on Windows a customer code).
constexpr int kNoSuchCode = 0x2000BEEF;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct Case {
  const char* name;
  int code;
  const char* part;  // lower case
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"FileNotFound", kFileNotFound, "file"},
    {"NoTextForIt", kNoSuchCode, "536919791"},
};

class SystemErrorText : public ::testing::TestWithParam<Case> {};

TEST_P(SystemErrorText, IsOneLineOfTheSystemsText) {
  const Case& c = GetParam();
  std::size_t needed = 0;
  ASSERT_EQ(handover_system_error_text(c.code, nullptr, 0, &needed), HANDOVER_ERROR_ARGUMENT);
  ASSERT_GT(needed, 1u);
  // One byte short: nothing written but the size.
  std::string buffer(needed, '#');
  std::size_t again = 0;
  EXPECT_EQ(handover_system_error_text(c.code, &buffer[0], needed - 1, &again),
            HANDOVER_ERROR_ARGUMENT);
  EXPECT_EQ(again, needed);
  EXPECT_EQ(buffer, std::string(needed, '#'));
  ASSERT_EQ(handover_system_error_text(c.code, &buffer[0], needed, nullptr), HANDOVER_OK);
  ASSERT_EQ(buffer.back(), '\0');
  const std::string text = buffer.substr(0, needed - 1);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_NE(Lower(text).find(c.part), std::string::npos) << text;
  for (const char ch : text) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << text;
  EXPECT_NE(text.front(), ' ') << text;
  EXPECT_NE(text.back(), ' ') << text;
  EXPECT_NE(text.back(), '.') << text;
  EXPECT_EQ(client::SystemErrorText(c.code), text);
}

INSTANTIATE_TEST_SUITE_P(Codes, SystemErrorText, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Told after a failure, the code stays the last call's.
TEST(SystemErrorTextAfterAFailure, LeavesTheLastSystemErrorAsItWas) {
  AppFixture f;
  handover_update* update = nullptr;
  ASSERT_EQ(f.Stage(&update), HANDOVER_OK);
  ASSERT_EQ(
      handover_stage_file(update, f.Path("more.txt").c_str(), f.DownloadPath("missing").c_str()),
      HANDOVER_ERROR_IO);
  const int error = handover_last_system_error();
  ASSERT_NE(error, 0);
  std::size_t needed = 0;
  EXPECT_EQ(handover_system_error_text(error, nullptr, 0, &needed), HANDOVER_ERROR_ARGUMENT);
  std::string text(needed, '\0');
  EXPECT_EQ(handover_system_error_text(error, &text[0], text.size(), &needed), HANDOVER_OK);
  EXPECT_EQ(handover_last_system_error(), error);
  handover_abort(update);
}

}  // namespace
}  // namespace handover
