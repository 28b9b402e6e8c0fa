#include "contract/command_line.h"
#include "contract/directory_part.h"
#include "contract/file_names.h"
#include "os/os.h"
#include "rtl/exe_directory.h"
#include "rtl/rtl_errors.h"
#include "selfremove/self_removal.h"

namespace handover {

namespace {

constexpr unsigned kOtherScriptWaitMs = 5000;
constexpr unsigned kOtherScriptPollMs = 50;

// Another run's script in this directory (a second helper here) may still
// be running: its interpreter reads it again by name for every line, so a
// new text in its place would leave that run's executable behind. It
// deletes itself once that executable is gone, which is soon after the
// other run ended; replaced all the same after a while (its executable
// may be held for good). A script of this very text is replaced at once.
void AwaitOtherScript(const std::string& script_path, const std::string& text) {
  for (unsigned waited = 0; waited < kOtherScriptWaitMs; waited += kOtherScriptPollMs) {
    std::string found;
    int error = 0;
    if (!ReadWholeFile(script_path, &found, &error) || found == text) return;
    PauseMilliseconds(kOtherScriptPollMs);
  }
}

}  // namespace

void RemoveSelfAndExit() {
  const std::string exe_path = ExecutablePath();
  const std::string script_directory = DirectoryPartOf(exe_path, PathSeparators());
  const std::string script_path = script_directory + kScriptName;
  // A quote or a line break in the path (possible only on POSIX) would end
  // the quoted name early or start a command of its own.
  if (exe_path.find_first_of("\"\r\n") != std::string::npos) {
    RaiseEFCreateError(script_path, InvalidNameErrorCode());
  }
  {
    TStringList lines;
    FillSelfRemovalScript(ToBatchFileCodePage(exe_path), &lines);
    AwaitOtherScript(script_path, lines.Text());
    // A new file of its own in place of whatever had the name: a link
    // named like the script would carry the text to a file anywhere.
    lines.SaveToFile(script_path);
  }
  ClearFileAttributes(exe_path);
  StartHiddenScript(QuotedArgument(script_path), script_directory);
  EndProcess(0);
}

}  // namespace handover
