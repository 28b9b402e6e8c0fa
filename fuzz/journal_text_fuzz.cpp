// A journal's bytes, as finishing reads them after a crash or from a
// damaged disk: read, or found damaged, never a crash; what is read is
// written whole as a text that reads back as the same journal, and as the
// same text again.
#include <cstdint>
#include <string>

#include "client/journal.h"
#include "fuzz_support.h"

namespace {

using fuzz::Check;
using handover::client::detail::Journal;
using handover::client::detail::Leftover;
using handover::client::detail::ParsedJournal;
using handover::client::detail::ProcessIdentity;

// Parses arbitrary bytes as a journal and, unless they are found damaged, writes the result out
// and parses that text again. The second parse must be undamaged, need no rewrite, equal the first
// field by field and give the same text once more. Two absent files count as equal here, whatever
// else their identities hold.
bool Same(const handover::FileIdentity& a, const handover::FileIdentity& b) {
  return a.exists == b.exists && (!a.exists || handover::SameFile(a, b));
}
bool Same(const ProcessIdentity& a, const ProcessIdentity& b) {
  return a.pid == b.pid && a.start == b.start;
}

bool SameJournal(const Journal& a, const Journal& b) {
  // delivered_to counts only while delivered is set. Comparing both sizes here is what lets the
  // loops below index b with positions taken from a.
  if (a.update_id != b.update_id || !Same(a.owner, b.owner) ||
      a.created_directories != b.created_directories || a.pending_targets != b.pending_targets ||
      a.helper_copy != b.helper_copy || !Same(a.helper_copy_file, b.helper_copy_file) ||
      !Same(a.helper, b.helper) || a.outcome != b.outcome || a.repaired != b.repaired ||
      a.delivered != b.delivered || (a.delivered && !Same(a.delivered_to, b.delivered_to)) ||
      a.damaged != b.damaged || a.closed != b.closed || a.entries.size() != b.entries.size() ||
      a.leftovers.size() != b.leftovers.size()) {
    return false;
  }
  // Entries are matched by position, so a round trip that reordered them would fail.
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const auto& x = a.entries[i];
    const auto& y = b.entries[i];
    if (x.target != y.target || !Same(x.old_file, y.old_file) || !Same(x.staged, y.staged)) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.leftovers.size(); ++i) {
    if (a.leftovers[i].path != b.leftovers[i].path ||
        !Same(a.leftovers[i].file, b.leftovers[i].file)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ParsedJournal parsed = handover::client::detail::ParseJournal(text, "C:\\App\\");
  if (parsed.damaged) return 0;
  const std::string written = handover::client::detail::JournalText(parsed.journal);
  const ParsedJournal again = handover::client::detail::ParseJournal(written, "C:\\App\\");
  Check(!again.damaged && !again.needs_rewrite);
  Check(SameJournal(parsed.journal, again.journal));
  // The comparison is with the first written text, not with the input, because a readable input
  // may be in a form that writing changes.
  Check(handover::client::detail::JournalText(again.journal) == written);
  return 0;
}
