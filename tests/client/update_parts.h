// The parts of an update that the sweeps cut short one at a time, and the
// calls a cut can matter at.
#ifndef HANDOVER_TESTS_CLIENT_UPDATE_PARTS_H_
#define HANDOVER_TESTS_CLIENT_UPDATE_PARTS_H_

#include <string>

#include "os/test/fault_injection.h"

namespace handover::testutil {

// The application's staging, commit and abort, the helper's run, and the
// next start's finishing.
enum class UpdatePart { kStaging, kCommit, kHelper, kFinish, kAbort };

// "staging", "commit", "helper", "finish", "abort".
inline const char* Named(UpdatePart part) {
  switch (part) {
    case UpdatePart::kStaging:
      return "staging";
    case UpdatePart::kCommit:
      return "commit";
    case UpdatePart::kHelper:
      return "helper";
    case UpdatePart::kFinish:
      return "finish";
    case UpdatePart::kAbort:
      return "abort";
  }
  return "?";
}

// The name of a case for the part: "Staging", "Commit", ...
inline std::string CaseNamed(UpdatePart part) {
  std::string name = Named(part);
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

// The calls that change a file or a directory (a crash or a power cut can
// only matter at one of these), and the one that lets the helper run.
inline constexpr fake::CallKinds kChangingCalls =
    fake::kRemoveFile | fake::kRenameNoReplace | fake::kRemoveEmptyDirectory |
    fake::kCreateAndWriteFile | fake::kWriteNewFile | fake::kClearFileAttributes |
    fake::kDeleteHeldFile | fake::kFlushFile | fake::kFlushDirectory | fake::kMakeDirectory |
    fake::kCopyWholeFile | fake::kCopyFilePermissions | fake::kAppendToFile |
    fake::kRenameReplacing | fake::kTakeLockFile | fake::kResumeProcess;

}  // namespace handover::testutil

#endif  // HANDOVER_TESTS_CLIENT_UPDATE_PARTS_H_
