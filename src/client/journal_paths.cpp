// The paths a journal names, checked against the directory it was found in.
#include "client/journal_paths.h"

#include <cctype>
#include <string>
#include <vector>

#include "client/arguments.h"
#include "client/own_files.h"
#include "contract/file_names.h"
#include "contract/helper_report.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

// `app_dir` as a key, ending in the separator that keys use.
std::string DirectoryKey(const std::string& app_dir) {
  std::string key = ComparablePath(app_dir);
  const char separator = PathSeparators()[0];
  if (key.empty() || key.back() != separator) key += separator;
  return key;
}

// True when `path` lies below the directory of key `dir_key`, name by
// name: no "." or ".." (which POSIX keys keep, as they depend on links), and
// no link or file where a directory on the way is (a link would lead
// anywhere). The last name may be anything, a link included: the library
// acts on such an entry by its identity. `error` gets the system's code of
// a directory on the way that could not be looked at (and the answer is
// false).
bool LiesIn(const std::string& dir_key, const std::string& path, int* error) {
  if (path.empty() || !IsAbsolutePath(path)) return false;
  const std::string key = ComparablePath(path);
  if (key.size() <= dir_key.size() || key.compare(0, dir_key.size(), dir_key) != 0) return false;
  const char separator = PathSeparators()[0];
  size_t start = dir_key.size();
  for (;;) {
    const size_t end = key.find(separator, start);
    const std::string name = key.substr(start, end == std::string::npos ? end : end - start);
    if (name.empty() || name == "." || name == "..") return false;
    if (end == std::string::npos) return true;
    const FileIdentity on_the_way = FileIdentityOf(key.substr(0, end));
    if (on_the_way.error != 0) {
      *error = on_the_way.error;
      return false;
    }
    if (on_the_way.exists && (!on_the_way.is_directory || on_the_way.is_link)) return false;
    start = end + 1;
  }
}

bool IsNamed(const std::string& path, const std::string& name_path) {
  return ComparablePath(path) == ComparablePath(name_path);
}

// "<app_dir>~handover.journal.damaged-<n>".
bool IsDamagedJournalName(const std::string& app_dir, const std::string& path) {
  const std::string key = ComparablePath(path);
  const std::string prefix = ComparablePath(app_dir + kJournalName + ".damaged-");
  if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) return false;
  return key.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// "<app_dir>handover-<16 hex digits>.exe", any update's helper copy.
bool IsHelperCopyName(const std::string& app_dir, const std::string& path) {
  if (IsNamed(path, app_dir + kHelperName)) return true;
  const std::string key = ComparablePath(path);
  const std::string shape = ComparablePath(app_dir + HelperCopyName(0));
  if (key.size() != shape.size()) return false;
  const size_t digits = shape.size() - std::string(".exe").size() - 16;
  for (size_t i = 0; i < key.size(); ++i) {
    const bool digit = i >= digits && i < digits + 16;
    if (digit ? !std::isxdigit(static_cast<unsigned char>(key[i])) : key[i] != shape[i]) {
      return false;
    }
  }
  return true;
}

// A file the journal's update marks for removal, once it is applied: one
// held open when it should have gone is a leftover of that update.
bool IsMarkedBy(const Journal& journal, const std::string& path) {
  if (journal.outcome != HANDOVER_APPLIED) return false;
  const std::string key = ComparablePath(path);
  for (const MarkedRemoval& removal : journal.removals) {
    if (ComparablePath(removal.target) == key) return true;
  }
  return false;
}

}  // namespace

bool IsOwnLeftoverName(const std::string& app_dir, const std::string& path) {
  return IsHelperCopyName(app_dir, path) || IsNamed(path, app_dir + kReportName) ||
         EndsInUpdateSuffix(ComparablePath(path));
}

Result CheckJournalPaths(const Journal& journal, const std::string& app_dir, bool* confined) {
  const std::string dir_key = DirectoryKey(app_dir);
  int error = 0;
  auto lies_in = [&](const std::string& path) { return LiesIn(dir_key, path, &error); };
  bool ok = true;
  for (const StagedEntry& entry : journal.entries) ok = ok && lies_in(entry.target);
  for (const std::string& pending : journal.pending_targets) ok = ok && lies_in(pending);
  for (const MarkedRemoval& removal : journal.removals) ok = ok && lies_in(removal.target);
  // A created directory (removed only when empty): its target's record may
  // have been cut short with the write that announced both.
  for (const std::string& directory : journal.created_directories) ok = ok && lies_in(directory);
  // A leftover (removed only while it is that file) is a file of the
  // library's own names, a helper copy, the report, a backup or staged
  // file, or one this update marks for removal: a user's file (a target's
  // current version included) is none, whatever identity the record gives.
  for (const Leftover& leftover : journal.leftovers) {
    ok = ok && lies_in(leftover.path) &&
         (IsOwnLeftoverName(app_dir, leftover.path) || IsMarkedBy(journal, leftover.path));
  }
  if (error != 0) return {HANDOVER_ERROR_IO, error};
  // Deleted by name: only the library's own names (this update's copy, or
  // the one name of the version before).
  if (!journal.helper_copy.empty() &&
      !IsNamed(journal.helper_copy, app_dir + HelperCopyName(journal.update_id)) &&
      !IsNamed(journal.helper_copy, app_dir + kHelperName)) {
    ok = false;
  }
  if (!journal.report_path.empty() && !IsNamed(journal.report_path, app_dir + kReportName)) {
    ok = false;
  }
  if (!journal.damaged.empty() && !IsDamagedJournalName(app_dir, journal.damaged)) ok = false;
  *confined = ok;
  return {};
}

}  // namespace handover::client::detail
