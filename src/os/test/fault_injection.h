// The test backend (for tests only, never linked into the program). It
// wraps the native backend, logs every file and client call, and can fail
// the k-th call of chosen kinds or stop the run there, as if the process
// had died: from then on no call has any effect. It can also stand in for
// the process calls (fake_processes.h), so that the program body runs
// inside a test.
#ifndef HANDOVER_OS_TEST_FAULT_INJECTION_H_
#define HANDOVER_OS_TEST_FAULT_INJECTION_H_

#include <cstdint>
#include <string>
#include <vector>

namespace handover::fake {

// The sets of counted calls that fault plans select by, one for each
// counted kind of os_ops.def (its one line there names the set).
enum class CallSet { kFileSystem, kClient, kNetwork };

// A set of call kinds, one bit each.
using CallKinds = std::uint64_t;

namespace call_index {
// The counted operations of os_ops.def, numbered in their order there.
enum : unsigned {
#define HANDOVER_OS_OP(Name, member, Ret, Params, Args)
#define HANDOVER_OS_COUNTED_OP(Set, Name, member, Ret, Params, Args) k##Name,
#include "os/os_ops.def"
  kCount
};
static_assert(kCount <= 64, "a call kind is one bit of CallKinds");
}  // namespace call_index

// One bit for each counted operation, named after it: kFileExists,
// kRemoveFile, kRenameNoReplace, ... (the counted entries of os_ops.def).
enum CallKind : CallKinds {
#define HANDOVER_OS_OP(Name, member, Ret, Params, Args)
#define HANDOVER_OS_COUNTED_OP(Set, Name, member, Ret, Params, Args) \
  k##Name = CallKinds{1} << call_index::k##Name,
#include "os/os_ops.def"
};

// The kinds of one set.
constexpr CallKinds KindsOf(CallSet set) {
  CallKinds kinds = 0;
#define HANDOVER_OS_OP(Name, member, Ret, Params, Args)
#define HANDOVER_OS_COUNTED_OP(Set, Name, member, Ret, Params, Args) \
  if (set == CallSet::Set) kinds |= k##Name;
#include "os/os_ops.def"
  return kinds;
}

// Every file-system call.
inline constexpr CallKinds kFileSystemCalls = KindsOf(CallSet::kFileSystem);

// The file-system calls and those that only the client library makes.
inline constexpr CallKinds kClientCalls = kFileSystemCalls | KindsOf(CallSet::kClient);

// The network calls (HttpGet): a failed one ends as a connection that
// could not be made.
inline constexpr CallKinds kNetworkCalls = KindsOf(CallSet::kNetwork);

// The operation's table member: "file_exists" for kFileExists; "?" for
// what is no single kind.
const char* CallKindName(CallKinds kind);

struct CallRecord {
  CallKinds kind;
  std::string path;   // the first path the call was given
  std::string path2;  // the new name of a rename; "flush" for an append that flushes
  bool faulted;       // failed or stopped by the plan
};

// kFail: the call fails (with kInjectedError) and the run goes on.
// kStop: the call and every later one have no effect, as if the process
//   had died there.
// kTear: as kStop, but a write that the plan hits is cut short first: the
//   first half of its data reaches the file (a crash in the middle of it).
// kCallHook: the hook runs at that call (it may make calls of its own, as a
//   second process would meanwhile), then the call goes through.
enum class FaultAction { kFail, kStop, kTear, kCallHook };

struct FaultPlan {
  CallKinds kinds = 0;  // which calls count; 0 = no fault
  long k = 0;           // the k-th counted call (from 1) is hit
  FaultAction action = FaultAction::kFail;
  // kFail: how many counted calls in a row, from the k-th on, fail; the
  // ones after work again (a file held for a moment).
  long count = 1;
  // The system's error code of a failed call; 0: the injected one (access
  // denied on Windows, EIO on POSIX).
  int error = 0;
  // When set, only the calls whose first path is this one count.
  std::string path = {};
  // Only calls whose first path ends so count (a file that another program
  // keeps open, say); empty: every call of the kinds.
  std::string path_end = std::string();
};

// Installs the backend with no fault, the native process calls and empty
// logs; Uninstall restores the native backend.
void InstallTestBackend();
void UninstallTestBackend();
void SetFaultPlan(const FaultPlan& plan);
// Several plans at once, each counting its own calls; a call that one of
// them hits is hit.
void SetFaultPlans(const std::vector<FaultPlan>& plans);
// Called with the call that the plan hits, before it is let through or not;
// a crash test can end the process there. FaultHappened() tells whether
// the plan's call was reached.
void SetFaultHook(void (*hook)(const CallRecord& call));

// A program that runs from a file, as Windows treats it: the file can be
// renamed, but not deleted or written over, until the program ends. From
// now on the file that has this name now (by its identity, wherever it
// goes) is such a file: a call that would delete or replace it fails with
// the injected error, and is logged as failed. An empty path (or a name
// where no file is): none. Installing the backend again ends it too.
void HoldRunningImage(const std::string& path);

const std::vector<CallRecord>& RecordedCalls();
bool FaultHappened();

}  // namespace handover::fake

#endif  // HANDOVER_OS_TEST_FAULT_INJECTION_H_
