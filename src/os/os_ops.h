// The table of operations behind os.h, in the style of a VFS: one
// real backend (win32 or posix) fills it, and a test backend may wrap it.
// Its slots come from os_ops.def, in the order listed there.
#ifndef HANDOVER_OS_OS_OPS_H_
#define HANDOVER_OS_OS_OPS_H_

#include <cstdint>
#include <string>

#include "os/os.h"

namespace handover {

struct OsOps {
#define HANDOVER_OS_OP(Name, member, Ret, Params, Args) Ret(*member) Params;
#include "os/os_ops.def"
};

// A slot of an operation that a program is linked without: it does
// nothing and fails (false, 0, empty).
template <auto kMember>
struct UnavailableOp;
template <typename R, typename... P, R (*OsOps::*kMember)(P...)>
struct UnavailableOp<kMember> {
  static R Call(P...) { return R(); }
};

// The backend built for this system (win32 or posix).
const OsOps& NativeOsOps();

// The table that os.h calls through; the native one unless a test
// installed another. Returns the previous table.
const OsOps& CurrentOsOps();
const OsOps* InstallOsOps(const OsOps* ops);

}  // namespace handover

#endif  // HANDOVER_OS_OS_OPS_H_
