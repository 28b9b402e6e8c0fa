// What a power cut may leave on the disk, from the power trace
// (power_trace.h). The model: a file's writes since its last flush are lost,
// and a create, rename or deletion in a directory is lost unless that
// directory was flushed after it; any of them may also have reached the
// disk. A file keeps its writes up to some point after its last flush (a
// new file that was never flushed may be empty), and each change of names
// in a directory that was not flushed after it is kept or lost on its own.
#ifndef HANDOVER_OS_TEST_POWER_CUT_H_
#define HANDOVER_OS_TEST_POWER_CUT_H_

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "os/test/power_trace.h"

namespace handover::fake {

// An entry as the disk keeps it: a directory, or a file (of that identity,
// FileIdentity's volume and index) with that data.
struct DiskEntry {
  bool directory = false;
  std::string content;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  auto operator<=>(const DiskEntry&) const = default;
};

// A folder's content, by the relative name of each entry ("/" between
// names).
using DiskTree = std::map<std::string, DiskEntry>;

struct PowerCutStates {
  // Each different content the folder may have after the cut.
  std::vector<DiskTree> states;
  // How many ways the model has to choose (the changes of names kept or
  // lost, the writes of each file kept up to where); above `limit` only a
  // selection of them is built.
  double choices = 1;
  bool all_built = true;
};

// The states after a cut at the trace's end, of a folder whose content was
// `durable` (all of it on the disk) when the trace started. When the model
// has at most `limit` choices, all of them; else a fixed selection that
// keeps the worst ones: nothing kept, everything kept, each change alone
// lost and alone kept, each directory's changes alone lost and alone kept,
// everything up to each point of the trace kept and nothing after it (as a
// disk that writes in order leaves it), and `limit` choices drawn by a
// fixed seed.
PowerCutStates StatesAfterPowerCut(const DiskTree& durable, const std::vector<TraceEvent>& trace,
                                   std::size_t limit);

}  // namespace handover::fake

#endif  // HANDOVER_OS_TEST_POWER_CUT_H_
