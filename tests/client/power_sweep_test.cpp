// Power cuts anywhere in an update: the application's staging, commit and
// abort, the helper's run and finishing, cut at every call that changes
// something and at the end of each. The test backend traces what reached
// the disk and what was flushed; every state the disk may keep after the
// cut (power_cut.h) is written to the folder, and the next start finishes:
// it ends exactly old or exactly new, with the outcome that says which and
// that agrees with any outcome reported before the cut, and with nothing
// but the documented leftovers of an update cut while it was staged or
// aborted.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "client/client_fixture.h"
#include "client/update_parts.h"
#include "handover/client.h"
#include "os/os.h"
#include "os/test/fake_processes.h"
#include "os/test/fault_injection.h"
#include "os/test/power_cut.h"
#include "os/test/power_trace.h"
#include "support/temp_dir.h"

namespace handover {
namespace {

using fake::FaultAction;
using fake::FaultPlan;
using testutil::AppFixture;
using testutil::kChangingCalls;
using testutil::Named;
using testutil::Tree;
using Part = testutil::UpdatePart;

const Tree kOld = AppFixture::OldTree();
const Tree kNew = AppFixture::NewTree();

// Above this many choices, a cut's states are a selection (power_cut.h).
constexpr std::size_t kAllStatesUpTo = 256;

// What the run before the cut told the application.
struct BeforeTheCut {
  bool hit = false;  // the cut came at the k-th call, not at the part's end
  handover_outcome reported = HANDOVER_NOTHING_PENDING;
  bool confirmed = false;
};

// The process dies: whatever it would still do has no effect.
void Dies() { fake::SetFaultPlan({fake::kClientCalls, 1, FaultAction::kStop}); }

// An update as far as the end of `part`, the power cut at its k-th
// changing call (or at its end).
BeforeTheCut RunUntilTheCut(AppFixture& f, Part part, long k) {
  BeforeTheCut run;
  const FaultPlan cut{kChangingCalls, k, FaultAction::kStop};
  handover_update* update = nullptr;
  if (part == Part::kStaging) fake::SetFaultPlan(cut);
  const bool staged = f.Stage(&update) == HANDOVER_OK;
  if (part == Part::kStaging || part == Part::kAbort) {
    run.hit = fake::FaultHappened();
    if (part == Part::kAbort) fake::SetFaultPlan(cut);
    if (part == Part::kStaging) Dies();
    handover_abort(update);
    if (part == Part::kAbort) run.hit = fake::FaultHappened();
    return run;
  }
  if (part == Part::kCommit) fake::SetFaultPlan(cut);
  if (staged) handover_commit(update, f.HelperSource().c_str(), "App.exe", 0);
  handover_abort(update);
  if (part == Part::kCommit) {
    run.hit = fake::FaultHappened();
    return run;
  }
  const bool helper_runs = fake::ProcessLog().resumed > 0;
  fake::SetFaultPlan(part == Part::kHelper ? cut : FaultPlan());
  if (helper_runs) f.RunHelper();
  if (part == Part::kHelper) {
    run.hit = fake::FaultHappened();
    return run;
  }
  f.NextProcess();
  fake::SetFaultPlan(cut);
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  if (handover_finish(f.AppDir().c_str(), &outcome) == HANDOVER_OK && !fake::FaultHappened()) {
    run.reported = outcome;
    run.confirmed = handover_confirm(f.AppDir().c_str()) == HANDOVER_OK && !fake::FaultHappened();
  }
  run.hit = fake::FaultHappened();
  return run;
}

// The folder as the disk kept it: each file with the data it kept, and
// told by the identity it had (which the journal records).
void WriteState(const AppFixture& f, const fake::DiskTree& state) {
  namespace fs = std::filesystem;
  const fs::path root = testutil::PathOf(f.AppDir());
  for (const fs::directory_entry& entry : fs::directory_iterator(root))
    fs::remove_all(entry.path());
  fake::ClearFileIdentityAliases();
  for (const auto& [name, entry] : state) {
    const fs::path path = testutil::PathOf(f.Path(name));
    if (entry.directory) {
      fs::create_directory(path);
      continue;
    }
    testutil::WriteBytes(f.Path(name), entry.content);
    fake::AliasFileIdentity(f.Path(name), entry.volume, entry.index);
  }
}

// What a cut while staging or aborting may leave (client-design.md): the
// update's staged files and its new, empty directories.
Tree WithoutStagingLeftovers(Tree tree) {
  const std::string staged = ".~up";
  std::erase_if(tree, [&](const auto& entry) {
    const std::string& name = entry.first;
    return name.size() > staged.size() && name.ends_with(staged);
  });
  // Innermost first: a new directory is empty once what was in it is gone.
  for (auto it = tree.end(); it != tree.begin();) {
    --it;
    const std::string below = it->first + "/";
    const auto next = tree.upper_bound(it->first);
    const bool empty = next == tree.end() || !next->first.starts_with(below);
    if (it->second == "<dir>" && kOld.count(it->first) == 0 && empty) it = tree.erase(it);
  }
  return tree;
}

// The next start after the cut, on one state: an empty answer when it ends
// as it should, else what went wrong.
std::string Recover(AppFixture& f, Part part, const BeforeTheCut& run) {
  f.NextProcess();
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  const handover_status status = f.FinishAndConfirm(&outcome);
  const Tree now = f.Snapshot();
  std::string ended = std::string(handover_status_text(status)) + " " +
                      handover_outcome_text(outcome) + "\n" + testutil::Describe(now);
  if (status != HANDOVER_OK) return ended;
  if (outcome == HANDOVER_DAMAGED_JOURNAL) return ended;
  if (run.reported != HANDOVER_NOTHING_PENDING) {
    // Reported before the cut: that, once more unless it was confirmed.
    if (outcome != run.reported && !(run.confirmed && outcome == HANDOVER_NOTHING_PENDING)) {
      return "reported " + std::string(handover_outcome_text(run.reported)) + " before, now " +
             ended;
    }
    return now == (run.reported == HANDOVER_APPLIED ? kNew : kOld) ? std::string() : ended;
  }
  if (outcome == HANDOVER_APPLIED) return now == kNew ? std::string() : ended;
  const bool committed = part == Part::kHelper || part == Part::kFinish;
  // A committed update is never forgotten.
  if (committed && outcome == HANDOVER_NOTHING_PENDING) return ended;
  const Tree kept = committed ? now : WithoutStagingLeftovers(now);
  return kept == kOld ? std::string() : ended;
}

std::string Describe(const fake::DiskTree& state) {
  Tree tree;
  for (const auto& [name, entry] : state) tree[name] = entry.directory ? "<dir>" : entry.content;
  return testutil::Describe(tree);
}

class PowerCutSweep : public ::testing::TestWithParam<Part> {};

TEST_P(PowerCutSweep, EveryStateOfEveryCutEndsOldOrNew) {
  const Part part = GetParam();
  long points = 0;
  std::size_t states = 0;
  std::size_t selected = 0;
  std::size_t wrong = 0;
  std::string first_wrong;
  for (long k = 1;; ++k) {
    const std::string where = std::string(Named(part)) + " cut at call " + std::to_string(k);
    AppFixture f;
    fake::SkipDiskFlushes(true);
    const testutil::ScopedTempDir keep;
    const std::string keep_dir = testutil::StringOf(keep.path());
    fake::StartPowerTrace(f.AppDir(), keep_dir);
    fake::DiskTree durable;
    for (const auto& [name, content] : f.Snapshot()) {
      fake::DiskEntry& entry = durable[name];
      entry.directory = content == "<dir>";
      entry.content = content;
      if (entry.directory) continue;
      const FileIdentity identity = FileIdentityOf(f.Path(name));
      entry.volume = identity.volume;
      entry.index = identity.index;
    }
    const BeforeTheCut run = RunUntilTheCut(f, part, k);
    fake::StopPowerTrace();
    fake::SetFaultPlan(FaultPlan());
    ++points;
    const fake::PowerCutStates cut =
        fake::StatesAfterPowerCut(durable, fake::PowerTrace(), kAllStatesUpTo);
    if (!cut.all_built) ++selected;
    for (const fake::DiskTree& state : cut.states) {
      ++states;
      WriteState(f, state);
      const std::string failure = Recover(f, part, run);
      if (failure.empty()) continue;
      if (wrong++ < 3) {
        first_wrong += where + (run.hit ? "" : " (its end)") + ", the disk kept\n" +
                       Describe(state) + "and the next start ended " + failure + "\n";
      }
    }
    if (!run.hit) break;
  }
  std::printf("power cut in %s: %ld cuts, %zu states (%zu cuts a selection), %zu wrong\n",
              Named(part), points, states, selected, wrong);
  EXPECT_EQ(wrong, 0u) << first_wrong;
  EXPECT_GT(points, 3);
}

INSTANTIATE_TEST_SUITE_P(Client, PowerCutSweep,
                         ::testing::Values(Part::kStaging, Part::kCommit, Part::kHelper,
                                           Part::kFinish, Part::kAbort),
                         [](const auto& info) { return std::string(Named(info.param)); });

}  // namespace
}  // namespace handover
