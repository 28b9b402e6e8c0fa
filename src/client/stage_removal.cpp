// Marking a file that the new version no longer has, to be removed once
// the update is applied. Only the journal holds the mark.
#include <string>

#include "client/arguments.h"
#include "client/c_api.h"
#include "client/journal.h"
#include "client/journal_file.h"
#include "client/log.h"
#include "client/stage.h"
#include "contract/file_names.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover::client::detail {

Result MarkRemoval(UpdateState* update, const std::string& given) {
  if (update->handed_over || !IsAbsolutePath(given)) return {HANDOVER_ERROR_ARGUMENT, 0};
  // Recorded by the name of the file it resolves to, as a staged target is.
  const std::string target = LongPathOf(given);
  if (!StageableTarget(update->own_files, target, ComparablePath(target))) {
    return {HANDOVER_ERROR_ARGUMENT, 0};
  }
  const FileIdentity file = FileIdentityOf(target);
  if (file.error != 0) return {HANDOVER_ERROR_IO, file.error};
  if (!file.exists) return {HANDOVER_ERROR_IO, InvalidNameErrorCode()};
  if (file.is_directory || AlreadyInUpdate(*update, ComparablePath(target), file, FileIdentity())) {
    return {HANDOVER_ERROR_ARGUMENT, 0};
  }
  const MarkedRemoval removal{target, file};
  Result journaled = AppendRecord(update->app_dir, RemoveRecord(removal), false);
  if (journaled.status != HANDOVER_OK) return journaled;
  update->removals.push_back(removal);
  Log([&] { return "mark for removal " + target; });
  return {};
}

}  // namespace handover::client::detail

namespace detail = handover::client::detail;

extern "C" handover_status handover_stage_removal(handover_update* update, const char* target) {
  return detail::Safely([&]() -> handover_status {
    if (update == nullptr || target == nullptr) return detail::Refuse();
    return detail::Report(detail::Logged("handover_stage_removal", target,
                                         detail::MarkRemoval(&update->state, target)));
  });
}
