// The names that only the client library uses in the application's
// directory, beside those it shares with handover (contract/file_names.h).
#ifndef HANDOVER_CLIENT_OWN_FILES_H_
#define HANDOVER_CLIENT_OWN_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace handover::client::detail {

// Held while an update is begun, staged and committed, and while one is
// finished or confirmed: one of them at a time per directory.
inline constexpr char kLockName[] = "~handover.lock";

// The release state (docs/release-format.md): the installed release, the
// newest accepted one, each with its signature, and the keys named next.
inline constexpr char kInstalledReleaseName[] = "~handover.release";
inline constexpr char kTrustedReleaseName[] = "~handover.trusted";
inline constexpr char kKeysName[] = "~handover.keys";
// The installation's id, for its place in a release's rollout.
inline constexpr char kInstallationIdName[] = "~handover.installation";
inline constexpr const char* kReleaseStateNames[] = {
    "~handover.release",      "~handover.release.sig",
    "~handover.trusted",      "~handover.trusted.sig",
    "~handover.keys",         "~handover.keys.~tmp",
    "~handover.trusted.~tmp", "~handover.trusted.sig.~tmp",
    "~handover.installation", "~handover.installation.~tmp",
    "~handover.download"};

// How many damaged journals are kept side by side at most.
inline constexpr int kMostDamagedJournals = 1000;

// "~handover.journal.damaged-<n>": where the n-th damaged journal is kept.
std::string DamagedJournalName(int n);

// "handover-<16 hex digits>.exe": the helper's copy for the update of that
// id. A name of its own per update, so that the script of an earlier
// helper, which deletes its own copy by name, never deletes a newer one.
std::string HelperCopyName(std::uint64_t update_id);

// The keys (ComparablePath) of the files the library and the helper keep
// in `app_dir`, this update's helper copy `helper_copy` included: none of
// them may be staged over.
std::vector<std::string> OwnFileKeys(const std::string& app_dir, const std::string& helper_copy);

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_OWN_FILES_H_
