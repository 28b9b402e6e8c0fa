// Inside the update transaction: what its walks over a loaded list need,
// made before anything is renamed, so that nothing after the first rename
// has to allocate.
#ifndef HANDOVER_UPDATE_TRANSACTION_PLAN_H_
#define HANDOVER_UPDATE_TRANSACTION_PLAN_H_

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "rtl/tstringlist.h"

namespace handover {

// The sorted order (the list itself is sorted), each line's place in it,
// the marks of the backups that this apply made, and room for the longest
// path of the list with a suffix.
struct TransactionPlan {
  std::vector<std::int32_t> file_order;    // sorted position of the k-th line of the file
  std::vector<unsigned char> backup_made;  // by sorted position
  std::string target, staged, backup;
};

// Sorts the list and fills the plan. May raise (no memory); changes no file.
void PrepareTransaction(TStringList& list, TransactionPlan* plan);

// Sets plan->target, ->staged and ->backup for line i without allocating.
void SetEntryNames(const TStringList& list, std::int32_t i, TransactionPlan* plan);

// Runs step(i) for every sorted position i. An error in one line does not
// keep the others from their turn: a roll-back left half done would leave
// targets only under their backup names. The first error is passed on
// after the last line.
template <typename Step>
void ForEveryLine(const TStringList& list, Step step) {
  std::exception_ptr first;
  const std::int32_t count = list.Count();
  for (std::int32_t i = 0; i < count; ++i) {
    try {
      step(i);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace handover

#endif  // HANDOVER_UPDATE_TRANSACTION_PLAN_H_
