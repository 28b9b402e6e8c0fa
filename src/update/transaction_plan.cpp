/*
 * Sorts the list while keeping a map back to file order, and sizes the name buffers that
 * SetEntryNames refills for each line. PrepareTransaction comes first, on an unsorted list: a
 * sorted one would pass its sorted order off as file order.
 */
#include "update/transaction_plan.h"

#include <algorithm>
#include <string_view>

#include "contract/file_names.h"
#include "contract/list_line.h"

namespace handover {
namespace {

constexpr std::string_view kStaged = kStagedSuffix;
constexpr std::string_view kBackup = kBackupSuffix;

}  // namespace

void PrepareTransaction(TStringList& list, TransactionPlan* plan) {
  const std::int32_t count = list.Count();
  std::size_t longest = 0;
  // Each line remembers its place in the file through the sort.
  for (std::int32_t i = 0; i < count; ++i) {
    list.SetObjects(i, static_cast<std::uintptr_t>(i));
    longest = std::max(longest, ValuePart(list.StringView(i)).size());
  }
  list.Sort();
  plan->file_order.assign(static_cast<std::size_t>(count), 0);
  // Inverts the sort: file lines c, a, b sort to a, b, c with objects 1, 2, 0, so file_order
  // becomes 2, 0, 1.
  for (std::int32_t i = 0; i < count; ++i) {
    plan->file_order[list.Objects(i)] = i;
  }
  plan->backup_made.assign(static_cast<std::size_t>(count), 0);
  const std::size_t room = longest + std::max(kStaged.size(), kBackup.size());
  plan->target.reserve(room);
  plan->staged.reserve(room);
  plan->backup.reserve(room);
}

// Each call overwrites all three names, so a caller must finish with one line before naming the
// next.
void SetEntryNames(const TStringList& list, std::int32_t i, TransactionPlan* plan) {
  // Within the capacity reserved for them, so no allocation takes place.
  const std::string_view value = ValuePart(list.StringView(i));
  plan->target.assign(value.data(), value.size());
  plan->staged.assign(value.data(), value.size());
  plan->staged.append(kStaged.data(), kStaged.size());
  plan->backup.assign(value.data(), value.size());
  plan->backup.append(kBackup.data(), kBackup.size());
}

}  // namespace handover
