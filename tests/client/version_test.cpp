// The version of the headers and of the library that runs agree.
#include <gtest/gtest.h>

#include <string>

#include "handover/client.h"
#include "handover/client.hpp"

namespace handover {
namespace {

// The number, the text and the macros each spell the same version, so a library built from other
// headers shows up here.
TEST(Version, TheHeadersAndTheLibraryAgree) {
  EXPECT_EQ(handover_version_number(), HANDOVER_VERSION_NUMBER);
  // Each part has three decimal digits of room: 2.3.4 would be 2 * 1000000 + 3 * 1000 + 4 =
  // 2003004.
  EXPECT_EQ(HANDOVER_VERSION_NUMBER, HANDOVER_VERSION_MAJOR * 1000000L +
                                         HANDOVER_VERSION_MINOR * 1000L + HANDOVER_VERSION_PATCH);
  EXPECT_EQ(std::string(handover_version()), HANDOVER_VERSION);
  EXPECT_EQ(std::string(HANDOVER_VERSION), std::to_string(HANDOVER_VERSION_MAJOR) + "." +
                                               std::to_string(HANDOVER_VERSION_MINOR) + "." +
                                               std::to_string(HANDOVER_VERSION_PATCH));
  EXPECT_EQ(client::VersionNumber(), HANDOVER_VERSION_NUMBER);
  EXPECT_TRUE(HANDOVER_VERSION_AT_LEAST(HANDOVER_VERSION_MAJOR, HANDOVER_VERSION_MINOR,
                                        HANDOVER_VERSION_PATCH));
  // One patch level higher is the nearest version that must be turned down.
  EXPECT_FALSE(HANDOVER_VERSION_AT_LEAST(HANDOVER_VERSION_MAJOR, HANDOVER_VERSION_MINOR,
                                         HANDOVER_VERSION_PATCH + 1));
  // 999 is the largest minor or patch that does not carry over, so this asks for the number just
  // below MAJOR * 1000000. A comparison that looked at each part separately would fail here.
  EXPECT_TRUE(HANDOVER_VERSION_AT_LEAST(HANDOVER_VERSION_MAJOR - 1, 999, 999));
}

}  // namespace
}  // namespace handover
