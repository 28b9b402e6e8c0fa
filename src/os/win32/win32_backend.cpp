// The Windows backend's table of operations.
#include "os/win32/win32_backend.h"

#include "os/os_ops.h"

namespace handover {
namespace {

const OsOps kWin32Ops = {
#define HANDOVER_OS_OP(Name, member, Ret, Params, Args) .member = Win32##Name,
#include "os/os_ops.def"
};

}  // namespace

const OsOps& NativeOsOps() { return kWin32Ops; }

}  // namespace handover
