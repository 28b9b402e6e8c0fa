/*
 * Checks the text form of the helper's report and the timing of its retries. One sample report is
 * written and parsed back, then serves as the source of damaged texts that the parser must refuse.
 * A report is a version line, any number of record lines, one result line and a closing end line,
 * each with its newline. The last two tests cover how a budget is read from text and how pauses
 * grow until that budget is used up.
 */
#include "contract/helper_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace handover {
namespace {

// The sample holds the values that could break a line-based format: paths with blanks, an equals
// sign and non-ASCII letters, the code 0 and the largest 32-bit code. The order of the records
// counts, since the lists are compared element by element.
HelperReport Example() {
  HelperReport report;
  report.records = {
      {ReportRecord::Kind::kWaited, ReportStep::kBackup, 350, "C:\\My App\\App.exe"},
      {ReportRecord::Kind::kFailure, ReportStep::kSwap, 32, "C:\\My App\\data = \xD0\x94.txt"},
      {ReportRecord::Kind::kFailure, ReportStep::kRemoveStaged, 4294967295u, "/a b"},
      {ReportRecord::Kind::kFailure, ReportStep::kList, 0, "/app/~finished.file"},
      {ReportRecord::Kind::kWaited, ReportStep::kRelaunch, 1950, "C:\\My App\\App.exe"},
      {ReportRecord::Kind::kFailure, ReportStep::kRelaunch, 32, "C:\\My App\\App.exe"},
  };
  report.result = ReportResult::kRolledBack;
  return report;
}

TEST(HelperReport, ReadsBackWhatWasWritten) {
  const HelperReport report = Example();
  const std::string text = HelperReportText(report);
  // 17 characters and the newline make the 18 of the version line.
  EXPECT_EQ(text.substr(0, 18), "handover-report 1\n");
  HelperReport read;
  ASSERT_TRUE(ParseHelperReport(text, &read)) << text;
  EXPECT_EQ(read.records, report.records);
  EXPECT_EQ(read.result, report.result);
  // Every result, with no records at all.
  for (ReportResult result :
       {ReportResult::kApplied, ReportResult::kRolledBack, ReportResult::kUntouched}) {
    HelperReport bare;
    bare.result = result;
    // read still holds the six records from above on the first pass, so the empty list shows that
    // parsing replaces old records and does not add to them.
    ASSERT_TRUE(ParseHelperReport(HelperReportText(bare), &read));
    EXPECT_TRUE(read.records.empty());
    EXPECT_EQ(read.result, result);
  }
}

// Anything but one whole report is refused, and nothing of it is kept.
TEST(HelperReport, RefusesWhatIsNotOneWholeReport) {
  const std::string whole = HelperReportText(Example());
  // Each text breaks one rule, such as a record after the result, a missing newline after end, a
  // carriage return, an unknown word or an empty path. 4294967296 is one more than 32 bits hold.
  // The last text gives its full length, 57, so that the NUL in the path is its only flaw and does
  // not cut the literal short.
  std::vector<std::string> texts = {
      "",
      "handover-report 2\nresult applied\nend\n",
      "handover-report 1\nend\n",
      "handover-report 1\nresult applied\n",
      "handover-report 1\nresult applied\nend",
      "handover-report 1\nresult\nend\n",
      "handover-report 1\nresult done\nend\n",
      "handover-report 1\nresult applied\nfailure swap 32 /x\nend\n",
      "handover-report 1\nresult applied\nresult applied\nend\n",
      "handover-report 1\nfailure jump 32 /x\nresult applied\nend\n",
      "handover-report 1\nfailure swap -1 /x\nresult applied\nend\n",
      "handover-report 1\nfailure swap 4294967296 /x\nresult applied\nend\n",
      "handover-report 1\nfailure swap 32\nresult applied\nend\n",
      "handover-report 1\nfailure swap 32 \nresult applied\nend\n",
      "handover-report 1\nfailure swap 32 /x\r\nresult applied\nend\n",
      "handover-report 1\nwaited swap x /x\nresult applied\nend\n",
      "handover-report 1\nnote swap 1 /x\nresult applied\nend\n",
      std::string("handover-report 1\nfailure swap 32 /\0x\nresult applied\nend\n", 57),
  };
  // Cut after any byte.
  for (std::size_t n = 0; n + 1 < whole.size(); ++n) texts.push_back(whole.substr(0, n));
  for (const std::string& text : texts) {
    // Starts out filled, so the empty list afterwards proves that a refused text clears the
    // records.
    HelperReport read = Example();
    EXPECT_FALSE(ParseHelperReport(text, &read)) << ::testing::PrintToString(text);
    EXPECT_TRUE(read.records.empty());
  }
}

// Text that is not purely digits gives 0, which means no retries. 4294967295 still fits into 32
// bits and is capped to 60000, but 4294967296 does not fit and counts as invalid, so it gives 0
// and not the cap.
TEST(RetryBudget, IsADecimalNumberOfMillisecondsCapped) {
  const struct {
    const char* value;
    unsigned budget;
  } cases[] = {{"5000", 5000},    {"0", 0},         {"", 0},
               {"5s", 0},         {" 5", 0},        {"-5", 0},
               {"60000", 60000},  {"60001", 60000}, {"4294967295", 60000},
               {"4294967296", 0}, {"0x10", 0}};
  for (const auto& c : cases) EXPECT_EQ(RetryBudgetOf(c.value), c.budget) << c.value;
}

TEST(RetryPause, DoublesFromFiftyToOneSecondWithinTheBudget) {
  std::vector<unsigned> pauses;
  unsigned waited = 0;
  // The loop has no condition of its own and ends when RetryPause returns 0, which happens once
  // waited has reached the budget.
  for (unsigned tries = 0;; ++tries) {
    const unsigned pause = RetryPause(tries, waited, kRetryBudgetMs);
    if (pause == 0) break;
    pauses.push_back(pause);
    waited += pause;
  }
  // The first eight pauses add up to 4550 ms, so the ninth is cut from 1000 to the 450 that are
  // left of 5000.
  EXPECT_EQ(pauses, (std::vector<unsigned>{50, 100, 200, 400, 800, 1000, 1000, 1000, 450}));
  // A later rename starts again at 50 ms with what is left.
  EXPECT_EQ(RetryPause(0, 4980, kRetryBudgetMs), 20u);
  EXPECT_EQ(RetryPause(0, 5000, kRetryBudgetMs), 0u);
  EXPECT_EQ(RetryPause(0, 0, 0), 0u);
  // Doubling 50 forty times would overflow an unsigned, so the limit of one second has to hold for
  // high counts as well.
  EXPECT_EQ(RetryPause(40, 0, kRetryBudgetMs), 1000u);
}

}  // namespace
}  // namespace handover
