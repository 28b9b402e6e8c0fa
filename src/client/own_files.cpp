// The names that only the client library uses in the application's
// directory.
#include "client/own_files.h"

#include <cstdint>
#include <string>
#include <vector>

#include "client/durable_file.h"
#include "contract/file_names.h"
#include "contract/helper_report.h"
#include "os/os.h"

namespace handover::client::detail {

std::string DamagedJournalName(int n) {
  return std::string(kJournalName) + ".damaged-" + std::to_string(n);
}

std::string HelperCopyName(std::uint64_t update_id) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex(16, '0');
  // Fills from the last digit back, four bits a turn, so leading zeros stay and the length is
  // fixed: id 0x1f gives handover-000000000000001f.exe.
  for (int i = 15; i >= 0; --i, update_id >>= 4)
    hex[static_cast<size_t>(i)] = kDigits[update_id & 15];
  return "handover-" + hex + ".exe";
}

std::vector<std::string> OwnFileKeys(const std::string& app_dir, const std::string& helper_copy) {
  const std::string journal = kJournalName;
  const std::string list = kListName;
  std::vector<std::string> keys;
  // The journal and the list are reserved under their temporary names too, since a file being
  // replaced is first written there.
  for (const std::string& name :
       {journal, journal + kTemporarySuffix, list, list + kTemporarySuffix, std::string(kLockName),
        std::string(kScriptName), std::string(kHelperName), std::string(kReportName)}) {
    // Joined as plain text, so app_dir must already end in a separator.
    keys.push_back(ComparablePath(app_dir + name));
  }
  for (const char* name : kReleaseStateNames) keys.push_back(ComparablePath(app_dir + name));
  // Taken as a whole path, not joined to app_dir like the names above.
  keys.push_back(ComparablePath(helper_copy));
  return keys;
}

}  // namespace handover::client::detail
