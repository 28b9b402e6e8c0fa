// The checks of the arguments a call is given, before it touches a file.
#include "client/arguments.h"

#include <string>
#include <vector>

#include "client/durable_file.h"
#include "contract/command_line.h"
#include "contract/file_names.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

// Compared as ASCII without regard to case: the suffixes are ASCII.
bool EndsWith(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    const char a = text[text.size() - end.size() + i];
    const char b = end[i];
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a) != lower(b)) return false;
  }
  return true;
}

bool EndsInOwnSuffix(const std::string& name) {
  return EndsWith(name, kStagedSuffix) || EndsWith(name, kBackupSuffix) ||
         EndsWith(name, kTemporarySuffix);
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

bool StageableTarget(const std::vector<std::string>& own_files, const std::string& target,
                     const std::string& key) {
  if (!IsAbsolutePath(target)) return false;
  // The list holds one path a line; the suffixes and the library's and the
  // helper's own files would confuse the hand-over.
  if (target.find_first_of("\r\n") != std::string::npos || EndsInOwnSuffix(target) ||
      EndsInOwnSuffix(key)) {
    return false;
  }
  for (const std::string& own : own_files) {
    if (own == key) return false;
  }
  return true;
}

bool EndsInStagedSuffix(const std::string& key) { return EndsWith(key, kStagedSuffix); }

bool EndsInUpdateSuffix(const std::string& key) {
  return EndsWith(key, kStagedSuffix) || EndsWith(key, kBackupSuffix);
}

// The helper's first argument goes in double quotes, and its splitter has
// no escape character.
bool QuotableRelaunchName(const std::string& name) {
  return !name.empty() && !IsAbsolutePath(name) && !HoldsQuoteOrControl(name);
}

}  // namespace handover::client::detail
