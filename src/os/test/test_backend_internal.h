// What the two halves of the test backend share: the fault injection
// passes every call on to the stand-in processes, or to the native backend.
#ifndef HANDOVER_OS_TEST_TEST_BACKEND_INTERNAL_H_
#define HANDOVER_OS_TEST_TEST_BACKEND_INTERNAL_H_

#include "os/os_ops.h"

namespace handover::fake {

// Access denied on Windows (EIO on POSIX): the error a real file held by
// another program gives.
constexpr int kInjectedError = 5;

// The native backend with the stand-in process calls once FakeProcesses
// was called; else the native backend itself.
const OsOps& InnerOps();

// Back to the native process calls, with an empty log.
void ResetFakeProcesses();

}  // namespace handover::fake

#endif  // HANDOVER_OS_TEST_TEST_BACKEND_INTERNAL_H_
