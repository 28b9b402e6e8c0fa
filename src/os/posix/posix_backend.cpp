// The POSIX backend's table of operations. Built once more for the helper's
// program alone (HANDOVER_OS_PROGRAM_TABLE), without the operations it has
// no use for.
#include "os/posix/posix_backend.h"

#include "os/os_ops.h"

namespace handover {
namespace {

const OsOps kPosixOps = {
#define HANDOVER_OS_OP(Name, member, Ret, Params, Args) .member = Posix##Name,
#ifdef HANDOVER_OS_PROGRAM_TABLE
#define HANDOVER_OS_RELEASE_OP(Name, member, Ret, Params, Args) \
  .member = &UnavailableOp<&OsOps::member>::Call,
#define HANDOVER_OS_NET_OP(Name, member, Ret, Params, Args) \
  .member = &UnavailableOp<&OsOps::member>::Call,
#endif
#include "os/os_ops.def"
};

}  // namespace

const OsOps& NativeOsOps() { return kPosixOps; }

}  // namespace handover
