// Staging a large file tells how far it got and can be cancelled; a cancel
// leaves nothing of that file behind and the rest of the update as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/client_fixture.h"
#include "handover/client.h"
#include "os/test/fake_processes.h"
#include "os/test/fault_injection.h"

namespace handover {
namespace {

namespace fs = std::filesystem;
using testutil::AppFixture;
using testutil::Tree;

constexpr unsigned long long kMiB = 1024 * 1024;

struct Progress {
  std::vector<unsigned long long> done;
  unsigned long long total = 0;
  bool totals_agree = true;
  std::size_t cancel_at = static_cast<std::size_t>(-1);  // the call that answers "stop"
};

int Record(void* context, unsigned long long done, unsigned long long total) {
  Progress* progress = static_cast<Progress*>(context);
  if (progress->done.empty()) progress->total = total;
  progress->totals_agree = progress->totals_agree && total == progress->total;
  progress->done.push_back(done);
  return progress->done.size() - 1 == progress->cancel_at ? 1 : 0;
}

// A file of 3.5 MiB, which no single piece holds.
const std::string kLarge = [] {
  std::string bytes(3 * kMiB + kMiB / 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  return bytes;
}();

enum class Source { kFile, kBytes };

handover_status StageLarge(AppFixture& f, handover_update* update, Source source,
                           const std::string& target) {
  if (source == Source::kFile) {
    testutil::WriteBytes(f.DownloadPath("large.bin"), kLarge);
    return handover_stage_file(update, f.Path(target).c_str(), f.DownloadPath("large.bin").c_str());
  }
  return handover_stage_bytes(update, f.Path(target).c_str(), kLarge.data(), kLarge.size());
}

class StagingProgress : public ::testing::TestWithParam<Source> {};

TEST_P(StagingProgress, CountsUpToTheSizeInPiecesOfAtMostOneMiB) {
  AppFixture f;
  handover_update* update = nullptr;
  ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
  Progress progress;
  ASSERT_EQ(handover_set_progress(update, Record, &progress), HANDOVER_OK);
  ASSERT_EQ(StageLarge(f, update, GetParam(), "data.txt"), HANDOVER_OK);
  ASSERT_GE(progress.done.size(), 5u);
  EXPECT_EQ(progress.done.front(), 0u);
  EXPECT_EQ(progress.done.back(), kLarge.size());
  EXPECT_EQ(progress.total, kLarge.size());
  EXPECT_TRUE(progress.totals_agree);
  for (std::size_t i = 1; i < progress.done.size(); ++i) {
    EXPECT_GT(progress.done[i], progress.done[i - 1]) << i;
    EXPECT_LE(progress.done[i] - progress.done[i - 1], kMiB) << i;
  }
  EXPECT_EQ(testutil::ReadBytes(f.Path("data.txt.~up")), kLarge);
  // Without a function nothing is called.
  ASSERT_EQ(handover_set_progress(update, nullptr, &progress), HANDOVER_OK);
  progress.done.clear();
  const std::string small = "small";
  ASSERT_EQ(handover_stage_bytes(update, f.Path("App.exe").c_str(), small.data(), small.size()),
            HANDOVER_OK);
  EXPECT_TRUE(progress.done.empty());
  handover_abort(update);
  EXPECT_EQ(f.UserFiles(), AppFixture::OldTree());
}

// Cancelled first, in the middle or at the very end, into directories that
// the staging itself made: the call leaves nothing, and the update goes on
// with what was staged before.
TEST_P(StagingProgress, CancelLeavesNothingOfThatFile) {
  for (std::size_t cancel_at : {std::size_t{0}, std::size_t{2}, std::size_t{4}}) {
    const std::string where = "cancelled at call " + std::to_string(cancel_at);
    AppFixture f;
    handover_update* update = nullptr;
    ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
    const std::string app = "app-new";
    ASSERT_EQ(handover_stage_bytes(update, f.Path("App.exe").c_str(), app.data(), app.size()),
              HANDOVER_OK);
    const Tree staged = f.UserFiles();
    Progress progress;
    progress.cancel_at = cancel_at;
    ASSERT_EQ(handover_set_progress(update, Record, &progress), HANDOVER_OK);
    EXPECT_EQ(StageLarge(f, update, GetParam(), "new/deeper/large.bin"), HANDOVER_CANCELLED)
        << where;
    EXPECT_EQ(progress.done.size(), cancel_at + 1) << where;
    Tree now = f.UserFiles();
    EXPECT_EQ(now, staged) << where << "\n" << testutil::Describe(now);
    // The same target can be staged again, and the update goes on.
    ASSERT_EQ(handover_set_progress(update, nullptr, nullptr), HANDOVER_OK);
    ASSERT_EQ(StageLarge(f, update, GetParam(), "new/deeper/large.bin"), HANDOVER_OK) << where;
    ASSERT_EQ(handover_commit(update, f.HelperSource().c_str(), "App.exe", 0),
              HANDOVER_ERROR_TIMEOUT);
    handover_abort(update);
    f.RunHelper();
    handover_outcome outcome = HANDOVER_NOTHING_PENDING;
    ASSERT_EQ(f.FinishAndConfirm(&outcome), HANDOVER_OK);
    EXPECT_EQ(outcome, HANDOVER_APPLIED) << where;
    EXPECT_EQ(testutil::ReadBytes(f.Path("new/deeper/large.bin")), kLarge) << where;
  }
}

INSTANTIATE_TEST_SUITE_P(Client, StagingProgress, ::testing::Values(Source::kFile, Source::kBytes),
                         [](const auto& info) {
                           return std::string(info.param == Source::kFile ? "File" : "Bytes");
                         });

TEST(StagingProgress, NeedsAnUpdate) {
  EXPECT_EQ(handover_set_progress(nullptr, Record, nullptr), HANDOVER_ERROR_ARGUMENT);
}

// An empty file is staged with one call: nothing and all of it at once.
TEST(StagingProgress, EmptyFileIsOneCall) {
  AppFixture f;
  handover_update* update = nullptr;
  ASSERT_EQ(handover_begin(f.AppDir().c_str(), &update), HANDOVER_OK);
  Progress progress;
  ASSERT_EQ(handover_set_progress(update, Record, &progress), HANDOVER_OK);
  ASSERT_EQ(handover_stage_bytes(update, f.Path("App.exe").c_str(), nullptr, 0), HANDOVER_OK);
  EXPECT_EQ(progress.done, std::vector<unsigned long long>{0});
  EXPECT_EQ(progress.total, 0u);
  handover_abort(update);
}

}  // namespace
}  // namespace handover
