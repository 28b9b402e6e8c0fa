// The journal's records: each line written and read, and what they add up
// to; and the whole-file journal of the version before, read once more.
#include "client/journal.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "contract/file_names.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

// CRC-32 (IEEE 802.3, as zlib computes it).
std::uint32_t Crc32(std::string_view text) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : text) {
    crc ^= byte;
    // Works bit by bit, without a table: the mask is all ones when the lowest bit is set and zero
    // otherwise, so the polynomial is mixed in without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Fixed width and lowercase, as ApplyLine compares the checksum as text: 0x1a2b gives "00001a2b".
std::string Hex8(std::uint32_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 15u];
  return text;
}

// Splits off the next blank-ended decimal number; false when there is none.
bool TakeNumber(std::string_view* rest, std::uint64_t* value) {
  const size_t end = rest->find(' ');
  const std::string_view word = rest->substr(0, end);
  // UINT64_MAX has 20 digits. Two blanks in a row make an empty word, which is refused too.
  if (word.empty() || word.size() > 20) return false;
  std::uint64_t n = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as the product could wrap unseen. With n at 1844674407370955161 a
    // further digit 5 gives exactly UINT64_MAX and passes; a 6 is refused.
    if (n > (UINT64_MAX - digit) / 10) return false;
    n = n * 10 + digit;
  }
  *value = n;
  *rest = end == std::string_view::npos ? std::string_view() : rest->substr(end + 1);
  return true;
}

// Marks the file as existing; a FileIdentity left as constructed stands for no file, as in a file
// record without an old version.
FileIdentity IdentityOf(std::uint64_t volume, std::uint64_t index) {
  FileIdentity file;
  file.exists = true;
  file.volume = volume;
  file.index = index;
  return file;
}

// The pid is narrowed to 32 bits signed, so callers first refuse anything above 0x7FFFFFFF.
ProcessIdentity ProcessOf(std::uint64_t pid, std::uint64_t start) {
  return {static_cast<std::int32_t>(pid), start};
}

// What each kind holds: how many numbers, and whether a path follows (or
// may).
struct Kind {
  const char* name;
  // At most 5, the size of the array ApplyLine reads them into.
  int numbers;
  bool path;
  // Set for the reason alone, whose target may be empty; elsewhere the path is either required or
  // forbidden.
  bool path_optional = false;
};

// A new kind needs a row here and a branch in Apply; without either, its line counts as bad. The
// header has no row, because ParseJournal compares it as plain text.
constexpr Kind kKinds[] = {
    {record::kUpdate, 3, false},  {record::kLeftover, 2, true},     {record::kDirectory, 0, true},
    {record::kPending, 0, true},  {record::kFile, 5, true},         {record::kDropped, 0, true},
    {record::kCopying, 0, true},  {record::kCopied, 2, true},       {record::kHelper, 2, false},
    {record::kOutcome, 1, false}, {record::kRepaired, 0, false},    {record::kDelivered, 2, false},
    {record::kDamaged, 0, true},  {record::kClosed, 0, false},      {record::kRemove, 2, true},
    {record::kReport, 0, true},   {record::kReason, 2, true, true},
};

void Erase(std::vector<std::string>* list, const std::string& item) {
  list->erase(std::remove(list->begin(), list->end(), item), list->end());
}

// Adds one record to what the journal adds up to; false for one that makes
// no sense (which makes the journal damaged).
bool Apply(std::string_view kind, const std::uint64_t* n, const std::string& path,
           bool* have_update, Journal* journal) {
  if (kind == record::kUpdate) {
    // An update record comes first and only once: a second one would mix two updates in one
    // journal.
    if (*have_update || n[1] > 0x7FFFFFFF) return false;
    journal->update_id = n[0];
    journal->owner = ProcessOf(n[1], n[2]);
    *have_update = true;
    return true;
  }
  // Every other record belongs to the update its journal began.
  if (!*have_update) return false;
  if (kind == record::kLeftover) {
    journal->leftovers.push_back({path, IdentityOf(n[0], n[1])});
  } else if (kind == record::kDirectory) {
    // Repeated records of one directory count once, at the place of the first.
    if (std::find(journal->created_directories.begin(), journal->created_directories.end(), path) ==
        journal->created_directories.end()) {
      journal->created_directories.push_back(path);
    }
  } else if (kind == record::kPending) {
    // Erased before it is added, so a target recorded twice is listed once, at its latest place.
    Erase(&journal->pending_targets, path);
    journal->pending_targets.push_back(path);
  } else if (kind == record::kFile) {
    if (n[0] > 1) return false;
    StagedEntry entry;
    entry.target = path;
    // With a leading 0 there was no old file, and the two numbers after it are ignored.
    entry.old_file = n[0] == 1 ? IdentityOf(n[1], n[2]) : FileIdentity();
    entry.staged = IdentityOf(n[3], n[4]);
    journal->entries.push_back(entry);
    // The staged file is now known by its identity, so its target is no longer pending.
    Erase(&journal->pending_targets, path);
  } else if (kind == record::kDropped) {
    Erase(&journal->pending_targets, path);
  } else if (kind == record::kCopying) {
    // Only the path is set. JournalText takes a path without an existing identity for a copy still
    // being made, and the copied record supplies that identity.
    journal->helper_copy = path;
  } else if (kind == record::kCopied) {
    journal->helper_copy = path;
    journal->helper_copy_file = IdentityOf(n[0], n[1]);
  } else if (kind == record::kRemove) {
    MarkedRemoval removal{path, IdentityOf(n[0], n[1])};
    journal->removals.push_back(removal);
  } else if (kind == record::kReport) {
    journal->report_path = path;
  } else if (kind == record::kReason) {
    // Written with the outcome, just before it: the outcome's line decides.
    // A lock's failure is no update's reason.
    if (n[0] > HANDOVER_STEP_RELAUNCH || n[0] == HANDOVER_STEP_LOCK || n[1] > 0xFFFFFFFFu) {
      return false;
    }
    journal->reason.step = static_cast<handover_step>(n[0]);
    // Goes back through 32 bits unsigned, the way ReasonRecord wrote it, so negative codes
    // survive: -1 is stored as 4294967295 and read as -1.
    journal->reason.system_error = static_cast<int>(static_cast<std::uint32_t>(n[1]));
    journal->reason.target = path;
  } else if (kind == record::kHelper) {
    // Pid 0 means no helper in a Journal, so a record naming it makes no sense.
    if (n[0] == 0 || n[0] > 0x7FFFFFFF) return false;
    journal->helper = ProcessOf(n[0], n[1]);
  } else if (kind == record::kOutcome) {
    if (n[0] < HANDOVER_APPLIED || n[0] > HANDOVER_DAMAGED_JOURNAL) return false;
    // A later record replaces an earlier one. Finishing relies on this when it turns a recovered
    // update into an applied one by appending a new reason and outcome.
    journal->outcome = static_cast<int>(n[0]);
  } else if (kind == record::kRepaired) {
    journal->repaired = true;
  } else if (kind == record::kDelivered) {
    if (n[0] > 0x7FFFFFFF) return false;
    journal->delivered = true;
    // The latest delivery counts, as an outcome may be reported again to another process.
    journal->delivered_to = ProcessOf(n[0], n[1]);
  } else if (kind == record::kDamaged) {
    journal->damaged = path;
  } else if (kind == record::kClosed) {
    journal->closed = true;
  } else {
    return false;
  }
  return true;
}

// Says only whether the line holds; ParseJournal decides from its position whether a bad one
// damages the journal.
enum class Line { kGood, kBad };

// Checks and applies one whole line (without its line break).
Line ApplyLine(std::string_view line, bool* have_update, Journal* journal) {
  // Eight hex digits, a blank and at least one character of body make ten.
  if (line.size() < 10 || line[8] != ' ') return Line::kBad;
  const std::string_view body = line.substr(9);
  // The checksum is tested before anything is parsed, so a torn line never reaches Apply.
  if (Hex8(Crc32(body)) != line.substr(0, 8)) return Line::kBad;
  const size_t blank = body.find(' ');
  const std::string_view kind = body.substr(0, blank);
  std::string_view rest =
      blank == std::string_view::npos ? std::string_view() : body.substr(blank + 1);
  for (const Kind& known : kKinds) {
    if (kind != known.name) continue;
    std::uint64_t numbers[5] = {};
    for (int i = 0; i < known.numbers; ++i) {
      if (!TakeNumber(&rest, &numbers[i])) return Line::kBad;
    }
    // Refuses both a missing path and text left over after a kind that takes none. Only the
    // numbers were split off at blanks, so a path keeps its own.
    if (!known.path_optional && known.path == rest.empty()) return Line::kBad;
    // The row has fixed how many numbers were read; their ranges are left to Apply.
    return Apply(kind, numbers, std::string(rest), have_update, journal) ? Line::kGood : Line::kBad;
  }
  return Line::kBad;
}

// --- The version before: the whole journal, rewritten for each change --------

constexpr char kVersion1Header[] = "handover-journal 1";

std::string TakeString(std::string_view rest) { return std::string(rest); }

// Unlike the records, this form is all or nothing: every line must end in a line break and the
// last must be "end", so any cut makes it false. The journal may then be partly filled.
bool ParseVersion1(std::string_view text, const std::string& app_dir, Journal* journal) {
  *journal = Journal();
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return false;  // cut off
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Four lines are the least: header, helper, copy and "end".
  if (lines.size() < 4 || lines.front() != kVersion1Header || lines.back() != "end") return false;
  bool have_helper = false, have_copy = false;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const size_t blank = lines[i].find(' ');
    if (blank == std::string_view::npos) return false;
    const std::string_view word = lines[i].substr(0, blank);
    std::string_view rest = lines[i].substr(blank + 1);
    std::uint64_t a = 0, b = 0, c = 0, d = 0, e = 0;
    if (word == "helper") {
      if (!TakeNumber(&rest, &a) || !TakeNumber(&rest, &b) || !rest.empty() || a > 0x7FFFFFFF) {
        return false;
      }
      // Version 1 wrote "helper 0 0" for none.
      if (a != 0) journal->helper = ProcessOf(a, b);
      have_helper = true;
    } else if (word == "copy") {
      if (!TakeNumber(&rest, &a) || !TakeNumber(&rest, &b) || !TakeNumber(&rest, &c) ||
          !rest.empty() || a > 2) {
        return false;
      }
      // 1: copied, 2: being copied; the copy had one name then.
      if (a != 0) journal->helper_copy = app_dir + kHelperName;
      // Only state 1 carries an identity; for 2 the path alone is set, which reads as a copy in
      // progress.
      if (a == 1) journal->helper_copy_file = IdentityOf(b, c);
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
      entry.target = TakeString(rest);
      entry.old_file = a == 1 ? IdentityOf(b, c) : FileIdentity();
      entry.staged = IdentityOf(d, e);
      journal->entries.push_back(entry);
    } else if (word == "pending") {
      if (rest.empty()) return false;
      Erase(&journal->pending_targets, TakeString(rest));
      journal->pending_targets.push_back(TakeString(rest));
    } else if (word == "dir") {
      if (rest.empty()) return false;
      const std::string dir = TakeString(rest);
      auto& dirs = journal->created_directories;
      if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    } else {
      return false;
    }
  }
  // Both lines were required even when they held zeros; the outcome, files, pending targets and
  // directories may be absent.
  return have_helper && have_copy;
}

}  // namespace

// Builds what ApplyLine takes apart: numbers 12 and 34 with path "a b" give the checksum, the kind
// and then "12 34 a b". The path goes last and unescaped, so it may hold blanks but must hold no
// line break.
std::string RecordLine(const char* kind, std::initializer_list<std::uint64_t> numbers,
                       const std::string& path) {
  std::string body = kind;
  for (std::uint64_t n : numbers) body += " " + std::to_string(n);
  if (!path.empty()) body += " " + path;
  // The checksum covers the body alone, without the blank before it or the line break.
  return Hex8(Crc32(body)) + " " + body + "\n";
}

std::string HeaderRecord() { return RecordLine(record::kHeader, {kJournalVersion}); }
std::string UpdateRecord(std::uint64_t update_id, const ProcessIdentity& owner) {
  return RecordLine(record::kUpdate,
                    {update_id, static_cast<std::uint32_t>(owner.pid), owner.start});
}
std::string LeftoverRecord(const Leftover& leftover) {
  return RecordLine(record::kLeftover, {leftover.file.volume, leftover.file.index}, leftover.path);
}
std::string DirectoryRecord(const std::string& path) {
  return RecordLine(record::kDirectory, {}, path);
}
std::string PendingRecord(const std::string& target) {
  return RecordLine(record::kPending, {}, target);
}
// All five numbers are written even without an old file, since the reader expects a fixed count. A
// new target staged as volume 7, index 42 gives "0 0 0 7 42" and the path.
std::string FileRecord(const StagedEntry& entry) {
  const FileIdentity& old_file = entry.old_file;
  return RecordLine(record::kFile,
                    {old_file.exists ? 1u : 0u, old_file.exists ? old_file.volume : 0,
                     old_file.exists ? old_file.index : 0, entry.staged.volume, entry.staged.index},
                    entry.target);
}
std::string DroppedRecord(const std::string& target) {
  return RecordLine(record::kDropped, {}, target);
}
std::string CopyingRecord(const std::string& path) {
  return RecordLine(record::kCopying, {}, path);
}
std::string CopiedRecord(const FileIdentity& copy, const std::string& path) {
  return RecordLine(record::kCopied, {copy.volume, copy.index}, path);
}
std::string RemoveRecord(const MarkedRemoval& removal) {
  return RecordLine(record::kRemove, {removal.file.volume, removal.file.index}, removal.target);
}
std::string ReportPathRecord(const std::string& path) {
  return RecordLine(record::kReport, {}, path);
}
std::string HelperRecord(const ProcessIdentity& helper) {
  return RecordLine(record::kHelper, {static_cast<std::uint32_t>(helper.pid), helper.start});
}
// Takes decided outcomes only: a negative one would become a huge number that Apply refuses.
std::string OutcomeRecord(int outcome) {
  return RecordLine(record::kOutcome, {static_cast<std::uint64_t>(outcome)});
}
std::string ReasonRecord(const Reason& reason) {
  return RecordLine(
      record::kReason,
      {static_cast<std::uint64_t>(reason.step), static_cast<std::uint32_t>(reason.system_error)},
      reason.target);
}
std::string RepairedRecord() { return RecordLine(record::kRepaired, {}); }
std::string DeliveredRecord(const ProcessIdentity& process) {
  return RecordLine(record::kDelivered, {static_cast<std::uint32_t>(process.pid), process.start});
}
std::string DamagedRecord(const std::string& path) {
  return RecordLine(record::kDamaged, {}, path);
}
std::string ClosedRecord() { return RecordLine(record::kClosed, {}); }

// Writes the state as the shortest run of records that ParseJournal adds up to the same again. The
// update record must follow the header, as Apply refuses any other before it. Dropped targets need
// no record, being simply absent from the pending list.
std::string JournalText(const Journal& journal) {
  std::string text = HeaderRecord() + UpdateRecord(journal.update_id, journal.owner);
  for (const Leftover& leftover : journal.leftovers) text += LeftoverRecord(leftover);
  for (const std::string& dir : journal.created_directories) text += DirectoryRecord(dir);
  for (const StagedEntry& entry : journal.entries) text += FileRecord(entry);
  // After the files: a record of a file ends its target's pending one.
  for (const std::string& target : journal.pending_targets) text += PendingRecord(target);
  for (const MarkedRemoval& removal : journal.removals) text += RemoveRecord(removal);
  if (!journal.helper_copy.empty()) {
    text += journal.helper_copy_file.exists
                ? CopiedRecord(journal.helper_copy_file, journal.helper_copy)
                : CopyingRecord(journal.helper_copy);
  }
  if (!journal.report_path.empty()) text += ReportPathRecord(journal.report_path);
  if (journal.helper.pid != 0) text += HelperRecord(journal.helper);
  if (!journal.damaged.empty()) text += DamagedRecord(journal.damaged);
  // A negative outcome means undecided, and then the reason is left out as well.
  if (journal.outcome >= 0) text += ReasonRecord(journal.reason) + OutcomeRecord(journal.outcome);
  if (journal.repaired) text += RepairedRecord();
  if (journal.delivered) text += DeliveredRecord(journal.delivered_to);
  if (journal.closed) text += ClosedRecord();
  return text;
}

ParsedJournal ParseJournal(const std::string& text, const std::string& app_dir) {
  ParsedJournal parsed;
  // Matches only the start of the first line; ParseVersion1 checks the whole of it.
  if (text.compare(0, sizeof kVersion1Header - 1, kVersion1Header) == 0) {
    parsed.damaged = !ParseVersion1(text, app_dir, &parsed.journal);
    // Set whether or not it parsed: records cannot be appended to the older form.
    parsed.needs_rewrite = true;
    return parsed;
  }
  const std::string header = HeaderRecord();
  // A header cut short or of another version is damage, unlike a cut last record: nothing after it
  // can be relied on.
  if (text.compare(0, header.size(), header) != 0) {
    parsed.damaged = true;
    return parsed;
  }
  bool have_update = false;
  size_t start = header.size();
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // Last means no line break follows, or the line break is the text's final byte.
    const bool last = end == std::string::npos || end + 1 == text.size();
    const std::string_view line(text.data() + start,
                                (end == std::string::npos ? text.size() : end) - start);
    // A record cut short by a crash can only be the last one.
    if (end == std::string::npos || ApplyLine(line, &have_update, &parsed.journal) == Line::kBad) {
      // Lines follow one another as they were appended, so a bad one with more after it was not
      // merely cut short.
      if (!last) {
        parsed.damaged = true;
        return parsed;
      }
      // The torn tail has to go before anything is appended, or the next record would join it or
      // leave it in the middle, where it counts as damage. Apply refuses a record before changing
      // anything, so the journal holds exactly what the good lines add up to.
      parsed.needs_rewrite = true;
      break;
    }
    start = end + 1;
  }
  // Without an update record, as when the crash cut that very line, there is no owner or id to go
  // by.
  parsed.damaged = !have_update;
  return parsed;
}

}  // namespace handover::client::detail
