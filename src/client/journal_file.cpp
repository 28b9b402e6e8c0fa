// The journal on the disk: found and read, written new, appended to, set
// aside when damaged, removed.
#include "client/journal_file.h"

#include <string>

#include "client/durable_file.h"
#include "client/journal_paths.h"
#include "client/own_files.h"
#include "contract/file_names.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

// Reads the file at `path`: kRead (with `parsed`) or kDamaged; IO when it
// cannot be read at all.
Result ReadJournalFile(const std::string& path, const std::string& app_dir, ParsedJournal* parsed,
                       bool* found) {
  *found = false;
  const FileIdentity file = FileIdentityOf(path);
  if (file.error != 0) return {HANDOVER_ERROR_IO, file.error};
  // Not an error: the status is OK and `found` stays false, so a caller has to look at both.
  if (!file.exists) return {};
  *found = true;
  // A directory under the journal's name counts as a damaged journal, with `found` true, rather
  // than as none.
  if (file.is_directory) {
    parsed->damaged = true;
    return {};
  }
  std::string text;
  int error = 0;
  if (!ReadWholeFile(path, &text, &error)) return {HANDOVER_ERROR_IO, error};
  *parsed = ParseJournal(text, app_dir);
  // Well formed, but naming files elsewhere: not this directory's journal.
  bool confined = true;
  // Only a journal that parsed has its paths checked; a directory on the way that cannot be looked
  // at ends the read as an error, not as damage.
  if (!parsed->damaged) {
    const Result checked = CheckJournalPaths(parsed->journal, app_dir, &confined);
    if (checked.status != HANDOVER_OK) return checked;
  }
  parsed->damaged = parsed->damaged || !confined;
  return {};
}

}  // namespace

Result LoadJournal(const std::string& app_dir, LoadedJournal* loaded) {
  *loaded = LoadedJournal();
  const std::string path = app_dir + kJournalName;
  const std::string temporary = path + kTemporarySuffix;
  ParsedJournal parsed;
  bool found = false;
  // `parsed` is still untouched when this finds nothing, so the second read below can use it
  // again.
  Result read = ReadJournalFile(path, app_dir, &parsed, &found);
  if (read.status != HANDOVER_OK) return read;
  int error = 0;
  if (found) {
    // The journal's own name wins even when that journal turns out damaged; the temporary copy is
    // not consulted.
    if (!RemoveIfPresent(temporary, &error)) return {HANDOVER_ERROR_IO, error};
  } else {
    read = ReadJournalFile(temporary, app_dir, &parsed, &found);
    if (read.status != HANDOVER_OK) return read;
    if (!found) return {};
    if (parsed.damaged) {
      if (!RemoveIfPresent(temporary, &error)) return {HANDOVER_ERROR_IO, error};
      return {};
    }
    // Records are appended under the journal's own name only, so the copy has to get that name
    // before the caller goes on.
    if (!RenameReplacing(temporary, path)) return {HANDOVER_ERROR_IO, LastSystemError()};
  }
  if (parsed.damaged) {
    loaded->found = JournalFound::kDamaged;
    return {};
  }
  loaded->found = JournalFound::kRead;
  loaded->journal = parsed.journal;
  // `loaded` is already filled here: a failed rewrite returns its error with the journal read all
  // the same.
  if (parsed.needs_rewrite) return WriteJournal(app_dir, loaded->journal);
  return {};
}

bool JournalMayBeThere(const std::string& app_dir) {
  const std::string path = app_dir + kJournalName;
  for (const std::string& name : {path, path + kTemporarySuffix}) {
    const FileIdentity file = FileIdentityOf(name);
    if (file.exists || file.error != 0) return true;
  }
  return false;
}

Result WriteJournal(const std::string& app_dir, const Journal& journal) {
  const std::string path = app_dir + kJournalName;
  const std::string temporary = path + kTemporarySuffix;
  // Flushed before the rename, or a crash could leave the journal's name on a file whose content
  // never reached the disk.
  const Result written = WriteFlushedFile(temporary, JournalText(journal));
  if (written.status != HANDOVER_OK) return written;
  // In one step: the journal's name holds the old journal or the new one.
  if (!RenameReplacing(temporary, path)) {
    // Taken before the removal, which may change the system's last error.
    const int error = LastSystemError();
    RemoveFile(temporary);
    return {HANDOVER_ERROR_IO, error};
  }
  return {};
}

Result AppendRecord(const std::string& app_dir, const std::string& line, bool flush) {
  int error = 0;
  if (!AppendToFile(app_dir + kJournalName, line, flush, &error)) {
    return {HANDOVER_ERROR_IO, error};
  }
  return {};
}

Result SetDamagedJournalAside(const std::string& app_dir, Journal replacement) {
  const std::string path = app_dir + kJournalName;
  const std::string temporary = path + kTemporarySuffix;
  std::string aside;
  // Tries 1 up to and including kMostDamagedJournals: with 1 and 2 taken, the journal goes to 3.
  // With all taken it fails, and nothing has been moved or written yet.
  for (int n = 1; aside.empty(); ++n) {
    if (n > kMostDamagedJournals) return {HANDOVER_ERROR_IO, InvalidNameErrorCode()};
    const std::string candidate = app_dir + DamagedJournalName(n);
    const FileIdentity there = FileIdentityOf(candidate);
    // A name that cannot be looked at is not taken for a free one.
    if (there.error != 0) return {HANDOVER_ERROR_IO, there.error};
    if (!there.exists) aside = candidate;
  }
  replacement.damaged = aside;
  // The replacement first, complete on the disk: a crash after the move
  // leaves it alone under the temporary name, where it is found.
  int error = 0;
  const WriteResult written = CreateAndWriteFile(temporary, JournalText(replacement), &error);
  if (written != WriteResult::kOk) {
    if (written == WriteResult::kWriteFailed) error = LastSystemError();
    RemoveFile(temporary);
    return {HANDOVER_ERROR_IO, error};
  }
  // A failed flush skips the move, so the damaged journal keeps its name. A failed move leaves
  // `error` at 0, and the system's last error is read instead.
  if (!FlushFile(temporary, &error) || !RenameNoReplace(path, aside)) {
    if (error == 0) error = LastSystemError();
    RemoveFile(temporary);
    return {HANDOVER_ERROR_IO, error};
  }
  // On failure the temporary file stays, unlike above: it is now the only journal, and the next
  // LoadJournal renames it into place.
  if (!RenameNoReplace(temporary, path)) return {HANDOVER_ERROR_IO, LastSystemError()};
  return {};
}

bool RemoveJournal(const std::string& app_dir, int* error) {
  const std::string journal = app_dir + kJournalName;
  // The temporary copy goes first, and a failure there keeps the journal. The other way round, a
  // copy left alone would be taken for the journal by the next LoadJournal.
  return RemoveIfPresent(journal + kTemporarySuffix, error) && RemoveIfPresent(journal, error);
}

}  // namespace handover::client::detail
