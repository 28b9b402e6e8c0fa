// The journal "~handover.journal": one line a fact, the paths last on their
// lines, and "end" as the last line, so that a cut-off journal is never
// taken for a whole one.
//
//   handover-journal 1
//   helper <pid> <start time>                     (pid 0: none started yet)
//   copy <0|1|2> <volume> <index>                (2: being copied)
//   outcome <n>                                    (once finishing decided)
//   file <0|1> <volume> <index> <volume> <index> <target>   (old, staged)
//   dir <created directory>
//   pending <target being staged>
//   end
#include "client/journal.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/durable_file.h"
#include "contract/file_names.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

constexpr char kFirstLine[] = "handover-journal 1";

std::string Number(std::uint64_t n) { return std::to_string(n); }

// Splits off the next blank-separated number; false when there is none.
bool TakeNumber(std::string* rest, std::uint64_t* value) {
  size_t end = rest->find(' ');
  std::string word = rest->substr(0, end);
  if (word.empty() || word.size() > 20) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  *value = std::strtoull(word.c_str(), nullptr, 10);
  *rest = end == std::string::npos ? std::string() : rest->substr(end + 1);
  return true;
}

}  // namespace

std::string JournalText(const Journal& journal) {
  std::string text = std::string(kFirstLine) + "\n";
  text += "helper " + Number(static_cast<std::uint32_t>(journal.helper_pid)) + " " +
          Number(journal.helper_start) + "\n";
  const char* copy = journal.helper_copy_pending ? "2" : journal.helper_copy.exists ? "1" : "0";
  text += "copy " + std::string(copy) + " " + Number(journal.helper_copy.volume) + " " +
          Number(journal.helper_copy.index) + "\n";
  if (journal.outcome >= 0)
    text += "outcome " + Number(static_cast<unsigned>(journal.outcome)) + "\n";
  for (const StagedEntry& entry : journal.entries) {
    text += "file " + std::string(entry.old_file.exists ? "1" : "0") + " " +
            Number(entry.old_file.volume) + " " + Number(entry.old_file.index) + " " +
            Number(entry.staged.volume) + " " + Number(entry.staged.index) + " " + entry.target +
            "\n";
  }
  for (const std::string& dir : journal.created_directories) text += "dir " + dir + "\n";
  if (!journal.pending_target.empty()) text += "pending " + journal.pending_target + "\n";
  text += "end\n";
  return text;
}

bool ParseJournal(const std::string& text, Journal* journal) {
  *journal = Journal();
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;  // cut off
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 4 || lines.front() != kFirstLine || lines.back() != "end") return false;
  bool have_helper = false;
  bool have_copy = false;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    size_t blank = line.find(' ');
    if (blank == std::string::npos) return false;
    const std::string word = line.substr(0, blank);
    std::string rest = line.substr(blank + 1);
    std::uint64_t a = 0, b = 0, c = 0, d = 0, e = 0;
    if (word == "helper") {
      if (!TakeNumber(&rest, &a) || !TakeNumber(&rest, &b) || !rest.empty()) return false;
      if (a > 0x7FFFFFFF) return false;  // 0: no helper started yet
      journal->helper_pid = static_cast<std::int32_t>(a);
      journal->helper_start = b;
      have_helper = true;
    } else if (word == "copy") {
      if (!TakeNumber(&rest, &a) || !TakeNumber(&rest, &b) || !TakeNumber(&rest, &c) ||
          !rest.empty() || a > 2) {
        return false;
      }
      journal->helper_copy.exists = a == 1;
      journal->helper_copy_pending = a == 2;
      journal->helper_copy.volume = b;
      journal->helper_copy.index = c;
      have_copy = true;
    } else if (word == "outcome") {
      if (!TakeNumber(&rest, &a) || !rest.empty() || a < HANDOVER_APPLIED ||
          a > HANDOVER_NOT_STARTED) {
        return false;
      }
      journal->outcome = static_cast<int>(a);
    } else if (word == "file") {
      if (!TakeNumber(&rest, &a) || !TakeNumber(&rest, &b) || !TakeNumber(&rest, &c) ||
          !TakeNumber(&rest, &d) || !TakeNumber(&rest, &e) || rest.empty() || a > 1) {
        return false;
      }
      StagedEntry entry;
      entry.target = rest;
      entry.old_file.exists = a == 1;
      entry.old_file.volume = b;
      entry.old_file.index = c;
      entry.staged.exists = true;
      entry.staged.volume = d;
      entry.staged.index = e;
      journal->entries.push_back(entry);
    } else if (word == "pending") {
      if (rest.empty()) return false;
      journal->pending_target = rest;
    } else if (word == "dir") {
      if (rest.empty()) return false;
      journal->created_directories.push_back(rest);
    } else {
      return false;
    }
  }
  return have_helper && have_copy;
}

Journal StagingJournal(const UpdateState& update, const std::string& pending_target,
                       const std::vector<std::string>& pending_directories) {
  Journal journal;
  journal.entries = update.entries;
  journal.created_directories = update.created_directories;
  journal.created_directories.insert(journal.created_directories.end(), pending_directories.begin(),
                                     pending_directories.end());
  journal.pending_target = pending_target;
  return journal;
}

bool LoadJournal(const std::string& path, Journal* journal, bool* found, int* error) {
  *found = false;
  for (const std::string& candidate : {path, path + kTemporarySuffix}) {
    if (!FileExists(candidate)) continue;
    std::string text;
    if (!ReadWholeFile(candidate, &text, error)) {
      *found = true;
      return false;
    }
    if (ParseJournal(text, journal)) {
      *found = true;
      return true;
    }
    if (candidate == path) {
      *found = true;
      *error = 0;
      return false;  // damaged: kept for a person to look at
    }
    // A temporary journal cut off while it was written: the commit never
    // got as far as the helper.
    RemoveFile(candidate);
  }
  return true;
}

bool RemoveJournal(const std::string& app_dir, int* error) {
  const std::string journal = app_dir + kJournalName;
  return RemoveIfPresent(journal + kTemporarySuffix, error) && RemoveIfPresent(journal, error);
}

}  // namespace handover::client::detail
