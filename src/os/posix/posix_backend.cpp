// The POSIX backend's table of operations.
#include "os/posix/posix_backend.h"

#include "os/os_ops.h"

namespace handover {
namespace {

const OsOps kPosixOps = {
#define HANDOVER_OS_OP(Name, member, Ret, Params, Args) .member = Posix##Name,
#include "os/os_ops.def"
};

}  // namespace

const OsOps& NativeOsOps() { return kPosixOps; }

}  // namespace handover
