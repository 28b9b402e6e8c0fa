// The journal "~handover.journal": what the library has done and is about
// to do in the application's directory, so that finishing can decide the
// outcome from the files alone, take the update out again, and report the
// outcome once.
//
// It is appended to, one record a line, never rewritten for a new record:
//
//   <checksum> <kind> <numbers...> <path>
//
// The checksum is the CRC-32 of the rest of the line, in 8 hex digits; the
// numbers are decimal; a path, where the kind has one, is the rest of the
// line. The first line is the header. Only the last line may be cut off or
// bad (a write cut short): it is ignored. Any other line that is bad, or of
// a kind this version does not know, makes the journal damaged.
#ifndef HANDOVER_CLIENT_JOURNAL_H_
#define HANDOVER_CLIENT_JOURNAL_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "client/reason.h"
#include "client/update_state.h"
#include "os/os.h"

namespace handover::client::detail {

// The record kinds, in the order an update writes them:
//
//   handover-journal 2                          the header
//   update <id> <pid> <start>                   begun by that process; the
//                                               id names the helper's copy
//   leftover <volume> <index> <path>            a file of an earlier run to
//                                               remove while it is that file
//   dir <path>                                  about to be created
//   pending <target>                            its staged file about to be
//                                               written
//   file <0|1> <volume> <index> <volume> <index> <target>
//                                               staged: the previous file
//                                               (1: there was one), the new
//   dropped <target>                            a failed stage took its
//                                               staged file out again
//   copying <path>                              the helper's copy about to
//                                               be made there
//   copied <volume> <index> <path>              made
//   remove <volume> <index> <target>            marked for removal once
//                                               the update is applied
//   report <path>                               where the helper writes
//                                               its report
//   helper <pid> <start>                        started suspended, named
//                                               before it runs
//   reason <step> <system error> [<target>]     the reason of the outcome
//                                               that follows
//   outcome <n>                                 decided, before any repair
//   repaired                                    every repair done
//   delivered <pid> <start>                     reported to that process
//   damaged <path>                              a damaged journal was set
//                                               aside there
//   closed                                      confirmed, or taken out
//                                               again: only leftovers remain
//
// The id is 16 hex digits, which the update record keeps as a number.
namespace record {
inline constexpr char kHeader[] = "handover-journal";
inline constexpr char kUpdate[] = "update";
inline constexpr char kLeftover[] = "leftover";
inline constexpr char kDirectory[] = "dir";
inline constexpr char kPending[] = "pending";
inline constexpr char kFile[] = "file";
inline constexpr char kDropped[] = "dropped";
inline constexpr char kCopying[] = "copying";
inline constexpr char kCopied[] = "copied";
inline constexpr char kRemove[] = "remove";
inline constexpr char kReport[] = "report";
inline constexpr char kHelper[] = "helper";
inline constexpr char kOutcome[] = "outcome";
inline constexpr char kReason[] = "reason";
inline constexpr char kRepaired[] = "repaired";
inline constexpr char kDelivered[] = "delivered";
inline constexpr char kDamaged[] = "damaged";
inline constexpr char kClosed[] = "closed";
}  // namespace record

// The version the header names.
inline constexpr std::uint64_t kJournalVersion = 2;

// What the records of a journal add up to.
struct Journal {
  std::uint64_t update_id = 0;
  ProcessIdentity owner;
  std::vector<StagedEntry> entries;
  std::vector<std::string> created_directories;  // outer ones first
  // Targets whose staged file may be there, unrecorded.
  std::vector<std::string> pending_targets;
  std::string helper_copy;              // where the helper's copy goes; empty: none
  FileIdentity helper_copy_file;        // exists once it is made
  std::vector<MarkedRemoval> removals;  // once the update is applied
  std::string report_path;              // the helper's report; it goes with the journal
  ProcessIdentity helper;               // pid 0: no helper started
  int outcome = -1;                     // once finishing has decided
  Reason reason;                        // with the outcome
  bool repaired = false;
  bool delivered = false;
  ProcessIdentity delivered_to;
  std::string damaged;  // where a damaged journal was set aside
  std::vector<Leftover> leftovers;
  bool closed = false;
};

// One record as its line: "<checksum> <kind> <numbers> <path>\n".
std::string RecordLine(const char* kind, std::initializer_list<std::uint64_t> numbers,
                       const std::string& path = std::string());

std::string HeaderRecord();
std::string UpdateRecord(std::uint64_t update_id, const ProcessIdentity& owner);
std::string LeftoverRecord(const Leftover& leftover);
std::string DirectoryRecord(const std::string& path);
std::string PendingRecord(const std::string& target);
std::string FileRecord(const StagedEntry& entry);
std::string DroppedRecord(const std::string& target);
std::string CopyingRecord(const std::string& path);
std::string CopiedRecord(const FileIdentity& copy, const std::string& path);
std::string RemoveRecord(const MarkedRemoval& removal);
std::string ReportPathRecord(const std::string& path);
std::string HelperRecord(const ProcessIdentity& helper);
std::string OutcomeRecord(int outcome);
std::string ReasonRecord(const Reason& reason);
std::string RepairedRecord();
std::string DeliveredRecord(const ProcessIdentity& process);
std::string DamagedRecord(const std::string& path);
std::string ClosedRecord();

// The whole journal that adds up to `journal`, as a new one is written.
std::string JournalText(const Journal& journal);

struct ParsedJournal {
  bool damaged = false;
  Journal journal;
  // The text ends in a record cut short, or is of the version before: it
  // must be written whole again before a record is added.
  bool needs_rewrite = false;
};

// Reads a journal of this version or of version 1 (the whole-file form the
// library wrote before; its helper copy is "<app_dir>handover.exe").
ParsedJournal ParseJournal(const std::string& text, const std::string& app_dir);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_JOURNAL_H_
