// Processes named by their id and start time.
#include "client/process_identity.h"

#include "os/os.h"

namespace handover::client::detail {

ProcessIdentity OwnProcess() {
  ProcessIdentity own;
  own.pid = CurrentProcessId();
  const ProcessHandle process = OpenWaitableProcess(own.pid);
  // Read by the same call as in StillRuns, so that the two values can be compared.
  own.start = ProcessStartTime(process);
  CloseProcess(process);
  return own;
}

bool SameProcess(const ProcessIdentity& a, const ProcessIdentity& b) {
  return a.pid == b.pid && a.start == b.start;
}

bool StillRuns(const ProcessIdentity& process) {
  // Id 0 names no process here, so nothing is opened for it.
  if (process.pid == 0) return false;
  if (SameProcess(process, OwnProcess())) return true;
  const ProcessHandle handle = OpenWaitableProcess(process.pid);
  // An id used again opens another process, so the start time must match too; the wait of 0 only
  // asks whether it has ended.
  const bool runs =
      handle.open && ProcessStartTime(handle) == process.start && !WaitForProcess(handle, 0);
  CloseProcess(handle);
  return runs;
}

}  // namespace handover::client::detail
