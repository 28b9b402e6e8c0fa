// A journal's bytes, as finishing reads them after a crash or from a
// damaged disk: read, or refused, never a crash; what is read is written
// back as the same text and read again as the same journal.
#include <cstdint>
#include <string>

#include "client/journal.h"
#include "fuzz_support.h"

namespace {

using fuzz::Check;
using handover::client::detail::Journal;

bool SameJournal(const Journal& a, const Journal& b) {
  if (a.helper_pid != b.helper_pid || a.helper_start != b.helper_start || a.outcome != b.outcome ||
      a.helper_copy_pending != b.helper_copy_pending || a.pending_target != b.pending_target ||
      a.created_directories != b.created_directories || a.entries.size() != b.entries.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const auto& x = a.entries[i];
    const auto& y = b.entries[i];
    if (x.target != y.target || x.old_file.exists != y.old_file.exists ||
        !handover::SameFile(x.staged, y.staged) ||
        (x.old_file.exists && !handover::SameFile(x.old_file, y.old_file))) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Journal journal;
  if (!handover::client::detail::ParseJournal(text, &journal)) return 0;
  const std::string written = handover::client::detail::JournalText(journal);
  Journal again;
  Check(handover::client::detail::ParseJournal(written, &again));
  Check(SameJournal(journal, again));
  Check(handover::client::detail::JournalText(again) == written);
  return 0;
}
