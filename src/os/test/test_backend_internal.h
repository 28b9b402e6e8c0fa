// What the two halves of the test backend share: the fault injection
// passes every call on to the stand-in processes, or to the native backend.
#ifndef HANDOVER_OS_TEST_TEST_BACKEND_INTERNAL_H_
#define HANDOVER_OS_TEST_TEST_BACKEND_INTERNAL_H_

#include <string>

#include "os/os.h"
#include "os/os_ops.h"
#include "os/test/fault_injection.h"

namespace handover::fake {

// Access denied on Windows (EIO on POSIX): the error a real file held by
// another program gives.
constexpr int kInjectedError = 5;

// The native backend with the stand-in process calls once FakeProcesses
// was called; else the native backend itself.
const OsOps& InnerOps();

// Back to the native process calls, with an empty log.
void ResetFakeProcesses();

// What the power trace (power_trace.h) notes of a call before it runs: the
// entries it names as they were.
struct TraceMark {
  bool traced = false;
  CallKinds kind = 0;
  std::string first;
  std::string second;
  FileIdentity before_first;
  FileIdentity before_second;
  std::string victim;  // the name the call may take from a file
  std::string kept;    // that file's second name, kept meanwhile
  FileIdentity before_victim;
};
TraceMark TraceBefore(CallKinds kind, const std::string& first, const std::string& second);
// After the call: what it changed, from the disk as it is now.
void TraceAfter(const TraceMark& mark, bool succeeded);
// The identity that FileIdentityOf tells (AliasFileIdentity).
FileIdentity Aliased(FileIdentity identity);
// No trace, and none running.
void ResetPowerTrace();

}  // namespace handover::fake

#endif  // HANDOVER_OS_TEST_TEST_BACKEND_INTERNAL_H_
