// A list that opens but cannot be read is treated like one that cannot be
// opened: kept, and nothing renamed. Before, the read error gave an empty
// list, which the apply then deleted unapplied.
#include <gtest/gtest.h>

#include <string>

#include "os/os.h"
#include "os/test/fault_injection.h"
#include "rtl/rtl_errors.h"
#include "update/update_transaction.h"

namespace handover {
namespace {

// A file that every Linux system has and that opens, claims 4096 bytes and
// fails every read (the loopback device has no link speed). Wine sees it
// through its drive Z:.
const char* const kUnreadableFiles[] = {"/sys/class/net/lo/speed",
                                        "Z:\\sys\\class\\net\\lo\\speed"};

TEST(ListReadErrorTest, ListThatFailsToReadIsKeptAndNothingIsApplied) {
  std::string list;
  for (const char* path : kUnreadableFiles) {
    if (FileExists(path)) list = path;
  }
  if (list.empty()) GTEST_SKIP() << "no /sys/class/net/lo/speed here";
  std::string bytes;
  int error = 0;
  ASSERT_FALSE(ReadWholeFile(list, &bytes, &error)) << "the read did not fail";
  EXPECT_NE(error, 0);
  EXPECT_TRUE(bytes.empty());

  fake::InstallTestBackend();
  for (auto operation : {ApplyUpdateList, RollbackFromListFile}) {
    EXPECT_THROW(operation(list), EFOpenError);
  }
  for (const auto& call : fake::RecordedCalls()) {
    EXPECT_NE(call.kind, fake::kRemoveFile) << call.path;
    EXPECT_NE(call.kind, fake::kRenameNoReplace) << call.path;
  }
  fake::UninstallTestBackend();
}

}  // namespace
}  // namespace handover
