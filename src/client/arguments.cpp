// The checks of the arguments a call is given, before it touches a file.
#include "client/arguments.h"

#include <string>

#include "client/durable_file.h"
#include "contract/command_line.h"
#include "contract/file_names.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string NormalizedAppDir(const char* app_dir) {
  if (app_dir == nullptr) return std::string();
  std::string dir = app_dir;
  if (!IsAbsolutePath(dir)) return std::string();
  // The directory goes on the helper's command line in double quotes.
  if (HoldsQuoteOrControl(dir)) return std::string();
  const std::string separators = PathSeparators();
  if (separators.find(dir.back()) == std::string::npos && dir.back() != '/') {
    dir += separators[0];
  }
  return dir;
}

bool StageableTarget(const std::string& app_dir, const std::string& target) {
  if (!IsAbsolutePath(target)) return false;
  // The list holds one path a line; the suffixes and the helper's own
  // files would confuse the hand-over.
  if (target.find_first_of("\r\n") != std::string::npos || EndsWith(target, kStagedSuffix) ||
      EndsWith(target, kBackupSuffix) || EndsWith(target, kTemporarySuffix)) {
    return false;
  }
  for (const char* name : {kJournalName, kListName, kHelperName, kScriptName}) {
    if (CompareTextLines(target, app_dir + name) == 0) return false;
  }
  return true;
}

// The helper's first argument goes in double quotes, and its splitter has
// no escape character.
bool QuotableRelaunchName(const std::string& name) {
  return !name.empty() && !IsAbsolutePath(name) && !HoldsQuoteOrControl(name);
}

}  // namespace handover::client::detail
