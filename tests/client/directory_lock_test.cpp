// The directory's lock between processes: one holder at a time, however
// their calls interleave.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "handover/client.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace handover {
namespace {

using testutil::ScopedTempDir;

// Exit codes of a child: it found the marker of another holder, or begin
// failed otherwise than BUSY (10 + the status).
constexpr int kTwoHolders = 2;
constexpr int kBeginFailed = 10;

TEST(DirectoryLock, OneHolderAmongManyProcessesBeginningAtOnce) {
  if (!testutil::ChildProcessesSupported()) GTEST_SKIP() << "needs fork";
  for (const int processes : {3, 4, 12}) {
    SCOPED_TRACE(processes);
    ScopedTempDir app;
    const std::string app_dir = app.Join("");
    const std::string marker = app.Join("holding");
    const std::vector<int> codes = testutil::RunInChildrenAtOnce(processes, [&](int) {
      for (int held = 0; held < 40;) {
        handover_update* update = nullptr;
        const handover_status status = handover_begin(app_dir.c_str(), &update);
        if (status == HANDOVER_ERROR_BUSY) continue;
        if (status != HANDOVER_OK) {
          std::fprintf(stderr, "begin: %s, system error %d\n", handover_status_text(status),
                       handover_last_system_error());
          testutil::EndProcessAbruptly(kBeginFailed + status);
        }
        // Made only where nothing is: a second holder finds it there.
        std::FILE* file = std::fopen(marker.c_str(), "wx");
        if (file == nullptr) testutil::EndProcessAbruptly(kTwoHolders);
        std::fclose(file);
        std::remove(marker.c_str());
        handover_abort(update);
        ++held;
      }
    });
    ASSERT_EQ(codes.size(), static_cast<size_t>(processes));
    for (const int code : codes) EXPECT_EQ(code, 0) << "2: two held the lock at once; 1x: begin";
  }
}

}  // namespace
}  // namespace handover
