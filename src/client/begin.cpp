// Starting an update: the application's directory free of an earlier one.
#include "client/begin.h"

#include <new>
#include <string>

#include "client/arguments.h"
#include "client/c_api.h"
#include "client/durable_file.h"
#include "contract/file_names.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

// How long begin waits for the old script to finish deleting the helper.
constexpr unsigned kScriptWaitMs = 10000;
constexpr unsigned kScriptPollMs = 50;

}  // namespace

Result BeginUpdate(const std::string& app_dir) {
  FileIdentity dir = FileIdentityOf(app_dir);
  if (dir.error != 0) return {HANDOVER_ERROR_IO, dir.error};
  if (!dir.exists || !dir.is_directory) return {HANDOVER_ERROR_IO, InvalidNameErrorCode()};
  const std::string journal = app_dir + kJournalName;
  if (FileExists(journal) || FileExists(journal + kTemporarySuffix) ||
      FileExists(app_dir + kListName)) {
    return {HANDOVER_ERROR_BUSY, 0};
  }
  // The old script deletes handover.exe until it is gone: a new copy put
  // there before the script has ended could be deleted too.
  const std::string script = app_dir + kScriptName;
  for (unsigned waited = 0; FileExists(script); waited += kScriptPollMs) {
    if (waited >= kScriptWaitMs) return {HANDOVER_ERROR_BUSY, 0};
    PauseMilliseconds(kScriptPollMs);
  }
  return {};
}

}  // namespace handover::client::detail

namespace detail = handover::client::detail;

extern "C" handover_status handover_begin(const char* app_dir, handover_update** update) {
  return detail::Safely([&]() -> handover_status {
    if (update == nullptr) return detail::Refuse();
    *update = nullptr;
    const std::string dir = detail::NormalizedAppDir(app_dir);
    if (dir.empty()) return detail::Refuse();
    detail::Result begun = detail::BeginUpdate(dir);
    if (begun.status != HANDOVER_OK) return detail::Report(begun);
    handover_update* made = new (std::nothrow) handover_update;
    if (made == nullptr) return detail::Report({HANDOVER_ERROR_IO, 0});
    made->state.app_dir = dir;
    *update = made;
    return detail::Report({});
  });
}
