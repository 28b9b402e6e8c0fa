#include "os/test/fault_injection.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "os/os.h"
#include "os/os_ops.h"
#include "os/test/power_trace.h"
#include "os/test/test_backend_internal.h"

namespace handover::fake {
namespace {

struct Counter {
  FaultPlan plan;
  long counted = 0;
};

struct State {
  std::vector<Counter> plans;
  bool stopped = false;
  bool faulted = false;
  bool torn = false;                // the call just refused is to be cut short, not left out
  int last_error = kInjectedError;  // of the last call refused
  std::vector<CallRecord> calls;
  void (*fault_hook)(const CallRecord& call) = nullptr;
  FileIdentity image;  // a running program's file: renamed, never deleted
};

State& S() {
  static State state;
  return state;
}

// Logs the call and decides whether it may go through to the real backend.
bool Admit(CallKinds kind, const std::string& path, const std::string& path2) {
  State& s = S();
  bool hit = false;
  s.torn = false;
  bool passes = false;
  for (Counter& counter : s.plans) {
    const FaultPlan& plan = counter.plan;
    const std::string& end = plan.path_end;
    if (s.stopped || (plan.kinds & kind) == 0 || (!plan.path.empty() && plan.path != path) ||
        path.size() < end.size() || path.compare(path.size() - end.size(), end.size(), end) != 0) {
      continue;
    }
    const long n = ++counter.counted;
    const bool this_one =
        plan.action == FaultAction::kFail ? n >= plan.k && n - plan.k < plan.count : n == plan.k;
    if (!this_one || hit) continue;
    hit = true;
    s.faulted = true;
    s.last_error = plan.error != 0 ? plan.error : kInjectedError;
    if (plan.action == FaultAction::kStop || plan.action == FaultAction::kTear) s.stopped = true;
    s.torn = plan.action == FaultAction::kTear;
    passes = plan.action == FaultAction::kCallHook;
  }
  if (s.stopped && !hit) s.last_error = kInjectedError;
  s.calls.push_back(CallRecord{kind, path, path2, (hit && !passes) || s.stopped});
  if (hit && s.fault_hook != nullptr) {
    // A copy: the hook's own calls are logged too.
    const CallRecord call = s.calls.back();
    s.fault_hook(call);
  }
  return passes || (!hit && !s.stopped);
}

// What a call is logged with: the first two of its arguments that name
// something, a path as it is and a process by its id.
struct Names {
  std::string first;
  std::string second;
  int count = 0;
  void Add(std::string name) {
    if (count == 0) first = std::move(name);
    if (count == 1) second = std::move(name);
    ++count;
  }
};
void AddName(Names* names, const std::string& path) { names->Add(path); }
void AddName(Names* names, std::int32_t pid) { names->Add(std::to_string(pid)); }
void AddName(Names* names, const ProcessHandle& process) {
  names->Add(std::to_string(process.pid));
}
void AddName(Names* names, ProcessHandle* process) { names->Add(std::to_string(process->pid)); }
void AddName(Names* names, const HttpRequest& request) { names->Add(request.url); }
template <typename T>
void AddName(Names*, const T&) {}

// The name that a call would delete or write over, if any.
const std::string* ReplacedName(CallKinds kind, const Names& names) {
  if (kind == kRemoveFile || kind == kWriteNewFile || kind == kCreateAndWriteFile) {
    return &names.first;
  }
  if (kind == kRenameReplacing || kind == kCopyWholeFile) return &names.second;
  return nullptr;
}

// A running image refuses to be deleted or written over, as Windows
// refuses it (access denied); the call is logged as failed.
bool RefusedAsImage(CallKinds kind, const Names& names) {
  State& s = S();
  const std::string* name = ReplacedName(kind, names);
  if (!s.image.exists || name == nullptr) return false;
  if (!SameFile(InnerOps().file_identity_of(*name), s.image)) return false;
  s.calls.back().faulted = true;
  s.last_error = kInjectedError;
  return true;
}

// What a call that is refused leaves in its outputs, and returns: nothing
// read, the injected error, a closed file or process.
void Refuse(std::string* out) { out->clear(); }
void Refuse(int* error) { *error = S().last_error; }
void Refuse(HttpResponse* response) {
  *response = HttpResponse();
  response->failure = HttpFailure::kConnect;
  response->error = S().last_error;
  response->system_error = S().last_error;
}
template <typename T>
void Refuse(const T&) {}

template <typename R>
R RefusedResult() {
  return R();
}
template <>
WriteResult RefusedResult<WriteResult>() {
  return WriteResult::kCreateFailed;
}
template <>
FileIdentity RefusedResult<FileIdentity>() {
  FileIdentity identity;
  identity.error = S().last_error;
  return identity;
}

// Whether a call that went through did what it was asked, for the trace.
bool Succeeded(bool result) { return result; }
bool Succeeded(WriteResult result) { return result == WriteResult::kOk; }
bool Succeeded(const HeldFile& file) { return file.open; }
template <typename T>
bool Succeeded(const T&) {
  return true;
}

// A call that the plan counts: logged, and let through unless it is hit.
template <CallKinds kKind, auto kMember>
struct Counted;
template <CallKinds kKind, typename R, typename... P, R (*OsOps::*kMember)(P...)>
struct Counted<kKind, kMember> {
  static R Call(P... args) {
    Names names;
    (AddName(&names, args), ...);
    if (!Admit(kKind, names.first, names.second) || RefusedAsImage(kKind, names)) {
      (Refuse(args), ...);
      return RefusedResult<R>();
    }
    const TraceMark mark = TraceBefore(kKind, names.first, names.second);
    if constexpr (kKind == kFlushFile || kKind == kFlushDirectory) {
      if (DiskFlushesSkipped()) {
        TraceAfter(mark, true);
        return R(true);
      }
    }
    if constexpr (std::is_void_v<R>) {
      (InnerOps().*kMember)(std::forward<P>(args)...);
      TraceAfter(mark, true);
    } else {
      R result = (InnerOps().*kMember)(std::forward<P>(args)...);
      TraceAfter(mark, Succeeded(result));
      return result;
    }
  }
};

// Any other call: passed on as it is.
template <auto kMember>
struct Passed;
template <typename R, typename... P, R (*OsOps::*kMember)(P...)>
struct Passed<kMember> {
  static R Call(P... args) { return (InnerOps().*kMember)(std::forward<P>(args)...); }
};

// The first half of the data, for a write cut short.
std::string FirstHalf(const std::string& data) { return data.substr(0, data.size() / 2); }

// The data written names nothing: the call is logged with its path alone.
WriteResult CreateAndWriteFile(const std::string& path, const std::string& data, int* error) {
  if (!Admit(kCreateAndWriteFile, path, std::string())) {
    if (S().torn) {
      const TraceMark mark = TraceBefore(kCreateAndWriteFile, path, std::string());
      InnerOps().create_and_write_file(path, FirstHalf(data), error);
      TraceAfter(mark, false);
    }
    *error = S().last_error;
    return WriteResult::kCreateFailed;
  }
  Names names;
  names.Add(path);
  if (RefusedAsImage(kCreateAndWriteFile, names)) {
    *error = S().last_error;
    return WriteResult::kCreateFailed;
  }
  const TraceMark mark = TraceBefore(kCreateAndWriteFile, path, std::string());
  const WriteResult written = InnerOps().create_and_write_file(path, data, error);
  TraceAfter(mark, written == WriteResult::kOk);
  return written;
}

// As the aliases of a modelled power cut tell it.
FileIdentity FileIdentityOf(const std::string& path) {
  if (!Admit(kFileIdentityOf, path, std::string())) return RefusedResult<FileIdentity>();
  return Aliased(InnerOps().file_identity_of(path));
}

// Logged with "flush" as its second name when it flushes.
bool AppendToFile(const std::string& path, const std::string& data, bool flush, int* error) {
  if (!Admit(kAppendToFile, path, flush ? "flush" : std::string())) {
    if (S().torn) {
      const TraceMark mark = TraceBefore(kAppendToFile, path, std::string());
      InnerOps().append_to_file(path, FirstHalf(data), false, error);
      TraceAfter(mark, false);
    }
    *error = S().last_error;
    return false;
  }
  const TraceMark mark = TraceBefore(kAppendToFile, path, flush ? "flush" : std::string());
  const bool appended =
      InnerOps().append_to_file(path, data, flush && !DiskFlushesSkipped(), error);
  TraceAfter(mark, appended);
  return appended;
}

// Logged, but never hit by a plan: it runs in a destructor, and a process
// that dies has its files closed too.
void ReleaseHeldFile(const HeldFile& file) {
  S().calls.push_back(CallRecord{kReleaseHeldFile, std::string(), std::string(), false});
  InnerOps().release_held_file(file);
}

// Never hit either. After a stop the process has died: the system lets
// the lock go, but nobody removes its file (POSIX; on Windows it goes as
// the handle closes).
void ReleaseLockFile(const HeldFile& lock, const std::string& path) {
  S().calls.push_back(CallRecord{kReleaseLockFile, path, std::string(), S().stopped});
  if (S().stopped) {
    InnerOps().release_held_file(lock);
  } else {
    const TraceMark mark = TraceBefore(kReleaseLockFile, path, std::string());
    InnerOps().release_lock_file(lock, path);
    TraceAfter(mark, true);
  }
}

// The error of a call the plan refused is the injected one.
int LastSystemError() {
  const std::vector<CallRecord>& calls = S().calls;
  if (!calls.empty() && calls.back().faulted) return S().last_error;
  return InnerOps().last_system_error();
}

OsOps MakeOps() {
  OsOps ops = {
#define HANDOVER_OS_OP(Name, member, Ret, Params, Args) .member = &Passed<&OsOps::member>::Call,
#define HANDOVER_OS_COUNTED_OP(Set, Name, member, Ret, Params, Args) \
  .member = &Counted<k##Name, &OsOps::member>::Call,
#include "os/os_ops.def"
  };
  ops.create_and_write_file = CreateAndWriteFile;
  ops.append_to_file = AppendToFile;
  ops.file_identity_of = FileIdentityOf;
  ops.release_held_file = ReleaseHeldFile;
  ops.release_lock_file = ReleaseLockFile;
  ops.last_system_error = LastSystemError;
  return ops;
}

}  // namespace

const char* CallKindName(CallKinds kind) {
  switch (kind) {
#define HANDOVER_OS_OP(Name, member, Ret, Params, Args)
#define HANDOVER_OS_COUNTED_OP(Set, Name, member, Ret, Params, Args) \
  case k##Name:                                                      \
    return #member;
#include "os/os_ops.def"
    default:
      return "?";
  }
}

void InstallTestBackend() {
  static const OsOps ops = MakeOps();
  S() = State();
  ResetFakeProcesses();
  ResetPowerTrace();
  InstallOsOps(&ops);
}

void UninstallTestBackend() {
  InstallOsOps(nullptr);
  S() = State();
  ResetFakeProcesses();
  ResetPowerTrace();
}

void SetFaultPlan(const FaultPlan& plan) { SetFaultPlans({plan}); }

void SetFaultPlans(const std::vector<FaultPlan>& plans) {
  S().plans.clear();
  for (const FaultPlan& plan : plans) {
    if (plan.kinds != 0) S().plans.push_back(Counter{plan, 0});
  }
  S().stopped = false;
  S().faulted = false;
  S().torn = false;
  S().last_error = kInjectedError;
}

void HoldRunningImage(const std::string& path) {
  S().image = path.empty() ? FileIdentity() : InnerOps().file_identity_of(path);
  if (S().image.error != 0 || S().image.is_directory) S().image = FileIdentity();
}

void SetFaultHook(void (*hook)(const CallRecord& call)) { S().fault_hook = hook; }

const std::vector<CallRecord>& RecordedCalls() { return S().calls; }
bool FaultHappened() { return S().faulted; }

}  // namespace handover::fake
