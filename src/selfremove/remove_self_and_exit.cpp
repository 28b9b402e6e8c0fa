#include "contract/command_line.h"
#include "contract/directory_part.h"
#include "contract/file_names.h"
#include "os/os.h"
#include "rtl/exe_directory.h"
#include "rtl/rtl_errors.h"
#include "selfremove/self_removal.h"

namespace handover {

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
    // A new file of its own in place of whatever had the name: a link
    // named like the script would carry the text to a file anywhere.
    lines.SaveToFile(script_path);
  }
  ClearFileAttributes(exe_path);
  StartHiddenScript(QuotedArgument(script_path), script_directory);
  EndProcess(0);
}

}  // namespace handover
