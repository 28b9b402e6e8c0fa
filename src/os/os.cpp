// Dispatches every call of os.h through the installed table.
#include "os/os.h"

#include <cstdlib>
#include <utility>

#include "os/os_ops.h"

namespace handover {
namespace {
const OsOps* g_installed = nullptr;
}  // namespace

const OsOps& CurrentOsOps() { return g_installed != nullptr ? *g_installed : NativeOsOps(); }

const OsOps* InstallOsOps(const OsOps* ops) {
  const OsOps* previous = g_installed;
  g_installed = ops;
  return previous;
}

#define HANDOVER_OS_OP(Name, member, Ret, Params, Args) \
  Ret Name Params { return CurrentOsOps().member Args; }
// A backend's end_process never returns; a table that did would end here.
#define HANDOVER_OS_NORETURN_OP(Name, member, Params, Args) \
  void Name Params {                                        \
    CurrentOsOps().member Args;                             \
    std::abort();                                           \
  }
#include "os/os_ops.def"

}  // namespace handover
