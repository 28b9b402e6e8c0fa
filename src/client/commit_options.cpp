// The settings of a commit: a struct that starts with its size, so that a
// program built with older headers passes fewer settings and one built
// with newer headers passes more, which must then be unset.
#include "client/commit_options.h"

#include <cstddef>

#include "client/sized_options.h"
#include "contract/helper_report.h"
#include "handover/client.h"

namespace handover::client::detail {
namespace {

static_assert(HANDOVER_DEFAULT_RETRY_BUDGET_MS == kRetryBudgetMs);
static_assert(HANDOVER_LONGEST_RETRY_BUDGET_MS == kLongestRetryBudgetMs);

// Where each setting after the size ends, in order.
constexpr std::size_t kSettingEnds[] = {
    offsetof(handover_commit_options, timeout_ms) + sizeof(unsigned),
    offsetof(handover_commit_options, retry_budget_ms) + sizeof(unsigned),
};

}  // namespace

bool UsableOptionsSize(std::size_t size) {
  return UsableSizeOf<handover_commit_options>(size, kSettingEnds);
}

bool ReadCommitOptions(const handover_commit_options* options, CommitSettings* settings) {
  *settings = CommitSettings();
  if (options == nullptr) return true;
  const std::size_t size = options->size;
  if (!UsableOptionsSize(size)) return false;
  // What the program passed, the rest at the defaults.
  handover_commit_options known = HANDOVER_COMMIT_OPTIONS_INIT;
  if (!TakeGivenOptions(options, size, &known)) return false;
  if (known.retry_budget_ms > HANDOVER_LONGEST_RETRY_BUDGET_MS) return false;
  settings->timeout_ms = known.timeout_ms;
  settings->retry_budget_ms = known.retry_budget_ms;
  return true;
}

}  // namespace handover::client::detail

extern "C" handover_status handover_commit_options_init(handover_commit_options* options,
                                                        size_t size) {
  namespace detail = handover::client::detail;
  if (options == nullptr || !detail::UsableOptionsSize(size)) return HANDOVER_ERROR_ARGUMENT;
  const handover_commit_options defaults = HANDOVER_COMMIT_OPTIONS_INIT;
  // A later version's settings past the known ones take zero, their default.
  std::memset(options, 0, size);
  std::memcpy(options, &defaults, size < sizeof defaults ? size : sizeof defaults);
  options->size = size;
  return HANDOVER_OK;
}
