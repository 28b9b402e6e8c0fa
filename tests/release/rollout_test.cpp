// A rollout's share of installations: met over many ids, the same answer
// for an id every time, and a share that grows keeps those it reached.
#include "release/rollout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace handover::release {
namespace {

// 10,000 ids like those the library makes: 16 random bytes in hex (from
// a seeded generator, so that every run sees the same ones).
std::vector<std::string> Ids() {
  std::mt19937_64 random(20261221);
  std::vector<std::string> ids;
  for (int i = 0; i < 10000; ++i) {
    char id[33];
    std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    ids.push_back(id);
  }
  return ids;
}

TEST(Rollout, ReachesItsShareWithinTwoPoints) {
  const std::vector<std::string> ids = Ids();
  for (int rollout : {1, 10, 25, 50, 75, 99}) {
    int reached = 0;
    for (const std::string& id : ids)
      reached += InRollout(rollout, RolloutPlace("com.example.app", id));
    EXPECT_NEAR(reached / 100.0, rollout, 2.0) << rollout << " %";
  }
  for (const std::string& id : ids) {
    const int place = RolloutPlace("com.example.app", id);
    EXPECT_FALSE(InRollout(0, place));
    EXPECT_TRUE(InRollout(100, place));
  }
}

TEST(Rollout, AnIdAlwaysHasItsPlaceAndAGrowingShareKeepsIt) {
  const std::vector<std::string> ids = Ids();
  int moved = 0;
  for (const std::string& id : ids) {
    const int place = RolloutPlace("com.example.app", id);
    ASSERT_GE(place, 0);
    ASSERT_LT(place, 100);
    EXPECT_EQ(RolloutPlace("com.example.app", id), place);
    if (InRollout(25, place)) {
      EXPECT_TRUE(InRollout(50, place)) << id;
    }
    // Another application's releases order the installations otherwise.
    moved += RolloutPlace("com.example.other", id) != place;
  }
  EXPECT_GT(moved, 9000);
}

}  // namespace
}  // namespace handover::release
