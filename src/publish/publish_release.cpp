// publish: a folder's files as a signed release in a feed.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/os.h"
#include "publish/changes.h"
#include "publish/commands.h"
#include "publish/feed_files.h"
#include "publish/keys.h"
#include "publish/messages.h"
#include "publish/release_options.h"
#include "publish/source_tree.h"
#include "release/feed.h"
#include "release/manifest.h"

namespace handover::publish {
namespace {

// A content to store, by its SHA-256: one of the files that have it.
struct Source {
  // Where the content is read from on this system; file.path is the name it has in the release.
  std::string full;
  release::ReleaseFile file;
};
using Sources = std::map<std::string, Source>;

// Compares position by position, so the same files in another order count as different: both
// manifests must list their files in the same order.
bool SameFiles(const std::vector<release::ReleaseFile>& a,
               const std::vector<release::ReleaseFile>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].path != b[i].path || a[i].size != b[i].size || a[i].sha256 != b[i].sha256) {
      return false;
    }
  }
  return true;
}

// The manifest's fields from the options: kExitDone, or the status after
// a fault (kExitUsage for a value no option takes).
int ManifestFromOptions(const Command& command, std::int64_t now, release::Manifest* m,
                        Report* report) {
  // at() throws for an option that is absent; the required ones are there because ParseCommand
  // refuses a command line without them.
  const auto& o = command.options;
  m->app = o.at("app");
  m->channel = o.at("channel");
  m->version = o.at("version");
  // Doubles as the state of the checks: once it holds a text, the later ones are skipped and the
  // first problem is the one reported.
  std::string problem;
  if (!release::ValidName(m->app)) {
    problem = "--app " + m->app + ": 1 to 64 letters, digits, '.', '_' and '-', not first '.'";
  } else if (!release::ValidName(m->channel)) {
    problem = "--channel " + m->channel + ": 1 to 64 letters, digits, '.', '_' and '-'";
  } else if (!release::ValidVersion(m->version)) {
    problem = "--version " + m->version +
              ": 1 to 4 numbers joined by dots, without leading zeros (1.4.0)";
  }
  // The default is set first, in seconds, and --expires then replaces it.
  m->expires = now + kDefaultExpiryDays * 24 * 60 * 60;
  if (problem.empty() && o.count("expires") != 0)
    ParseExpiry(o.at("expires"), now, &m->expires, &problem);
  if (problem.empty() && o.count("rollout") != 0)
    ParseRollout(o.at("rollout"), &m->rollout, &problem);
  // Up to here the command line itself is wrong, hence kExitUsage. Below, files named by options
  // are read, and their faults give kExitFailed.
  if (!problem.empty()) {
    report->Fault(problem);
    return kExitUsage;
  }
  if (o.count("notes") != 0) {
    std::string text;
    int error = 0;
    const std::string& path = o.at("notes");
    // Reads up to twice kMostNotesBytes, so that a text somewhat over that size still reaches
    // NotesFromText.
    if (!ReadSmallFile(path, 2 * release::kMostNotesBytes, &text, &error)) {
      report->Fault(path + ": cannot be read: " + SystemReason(error));
      return kExitFailed;
    }
    if (!NotesFromText(text, &m->notes, &problem)) {
      report->Fault(path + ": " + problem);
      return kExitFailed;
    }
  }
  if (o.count("next-key") != 0 &&
      !ReadPublicKeyArgument("next-key", o.at("next-key"), &m->next_key, report)) {
    return kExitFailed;
  }
  return kExitDone;
}

// True when `inner` is `outer` or lies in it, as the system names paths.
bool LiesIn(const std::string& inner, const std::string& outer) {
  // Both paths get a separator at the end, so that whole names are compared: "/data/app-feed/"
  // does not begin with "/data/app/", while equal paths do match.
  const std::string separator(1, PathSeparators()[0]);
  std::string a = ComparablePath(FullPathOf(inner)), b = ComparablePath(FullPathOf(outer));
  if (a.empty() || b.empty()) return false;
  // A root such as "/" ends in a separator already; a second one would keep it from matching
  // anything below it.
  if (a.back() != separator[0]) a += separator;
  if (b.back() != separator[0]) b += separator;
  return a.compare(0, b.size(), b) == 0;
}

// A private key file's size: its header, 192 hex digits, line ends.
bool MayBePrivateKey(std::uint64_t size) { return size >= 216 && size <= 218; }

// Every file of the folder with its size and SHA-256, and where it is.
// Neither the feed (published into itself) nor a private key may be among
// them.
bool HashFiles(const std::string& dir, const std::string& feed, const std::string& key_path,
               release::Manifest* m, Sources* sources, Report* report) {
  std::vector<SourceFile> files;
  std::vector<std::string> problems;
  if (!FileIdentityOf(dir).exists) {
    report->Fault(dir + ": no such folder");
    return false;
  }
  if (LiesIn(feed, dir)) {
    report->Fault(feed + ": the feed lies in the folder " + dir +
                  ", which would publish it into itself");
    return false;
  }
  if (!ListSourceFiles(dir, &files, &problems)) {
    // The listing can find several problems and all are reported, so that they can be mended in
    // one go; the loop below stops at its first fault.
    for (const std::string& problem : problems) report->Fault(problem);
    return false;
  }
  // Taken once, then compared with each file by identity rather than by name, which finds the
  // signing key under another path as well.
  const FileIdentity key = FileIdentityOf(key_path);
  for (const SourceFile& source : files) {
    release::ReleaseFile file{source.path, 0, std::string()};
    int error = 0;
    // No limit here: the size and digest recorded in the manifest both come from this one reading
    // of the file.
    if (!Sha256OfFile(source.full, UINT64_MAX, &file.size, &file.sha256, &error)) {
      report->Fault(source.full + ": cannot be read: " + SystemReason(error));
      return false;
    }
    // Finds copies of the key and other private keys by their content. The file keygen writes has
    // 22 + 1 + 192 + 1 = 216 bytes, or 218 with two carriage returns, so only files of 216 to 218
    // bytes are read a second time.
    std::string text, private_key;
    if (SameFile(FileIdentityOf(source.full), key) ||
        (MayBePrivateKey(file.size) && ReadSmallFile(source.full, 218, &text, &error) &&
         ParsePrivateKeyText(text, &private_key))) {
      report->Fault(source.full + ": a private key, which is never published");
      return false;
    }
    // emplace keeps the first file of a content: ten files of which two are equal give nine
    // objects to store, while the manifest lists all ten.
    sources->emplace(file.sha256, Source{source.full, file});
    m->files.push_back(file);
  }
  return true;
}

// The channel's release that this one follows, when there is one; false
// after a fault (one this release may not follow).
bool ReadPrevious(const std::string& feed, release::Manifest* next_manifest,
                  const std::string& public_key, std::optional<release::Manifest>* previous,
                  Report* report) {
  // A read-only view of the same manifest, not a copy: HashFiles must have filled its files
  // before, as they are compared below.
  const release::Manifest& next = *next_manifest;
  const std::string name = release::FeedManifestName(next.channel);
  const std::string path = release::JoinPath(feed, name);
  if (!FileIdentityOf(path).exists) {
    // No release on the channel, but kept ones: none of them comes back.
    const std::vector<std::string> kept = KeptVersions(feed, next.channel);
    // With 1.4.0 as the newest kept, 1.3.9 is refused while 1.4.0 and 1.4.1 pass. `previous` then
    // stays empty, and the release is reported as the channel's first.
    if (!kept.empty() && release::CompareVersions(next.version, kept.back()) < 0) {
      report->Fault(path + " is missing, but the feed keeps " + next.channel + " " + kept.back() +
                    ": version " + next.version + " is older; give a newer version");
      return false;
    }
    return true;
  }
  std::string text, error_text;
  int error = 0;
  release::Manifest m;
  if (!ReadSmallFile(path, release::kMostManifestBytes, &text, &error)) {
    report->Fault(path + ": cannot be read: " + SystemReason(error));
    return false;
  }
  if (!release::ParseManifest(text, &m, &error_text)) {
    report->Fault(path + ": no manifest (" + error_text + "); the feed is damaged");
    return false;
  }
  // The name of the channel's manifest does not contain the app, so two apps that share a feed and
  // a channel would replace each other's release.
  if (m.app != next.app || m.channel != next.channel) {
    report->Fault(path + ": the release of " + m.app + " on " + m.channel + ", not of " + next.app +
                  " on " + next.channel + ": publish into a feed of its own");
    return false;
  }
  // Clients trust the key that signed it, or the one it named next.
  release::SignedManifest signed_manifest;
  bool by_this_key = release::ReadSignedManifest(path, {public_key}, &signed_manifest, &error) ==
                     release::Verdict::kOk;
  if (!by_this_key) {
    // A publish stopped between its last two renames leaves the manifest
    // with the next one's signature: its copy under releases/ is signed.
    const std::string kept =
        release::JoinPath(feed, release::FeedArchiveName(m.channel, m.version));
    // The kept copy must also match the channel's manifest byte for byte; otherwise its signature
    // would say nothing about the text read above.
    by_this_key = release::ReadSignedManifest(kept, {public_key}, &signed_manifest, &error) ==
                      release::Verdict::kOk &&
                  signed_manifest.text == text;
  }
  // This is how a key is changed: a release signed by the old key names the new one with
  // --next-key, and the one after it may be signed by the new key.
  if (!by_this_key && m.next_key != public_key) {
    report->Fault(path +
                  ": signed by another key (and naming no next key that is this one): "
                  "clients would refuse a release signed by this key");
    return false;
  }
  // With 1.4.0 on the channel, 1.3.9 is refused, 1.4.1 passes, and 1.4.0 passes only with the same
  // files, to be signed again with, say, a later expiry.
  const int order = release::CompareVersions(next.version, m.version);
  if (order < 0 || (order == 0 && !SameFiles(m.files, next.files))) {
    report->Fault("version " + next.version + " is not newer than " + m.version +
                  ", the channel's release: give a newer version");
    return false;
  }
  // Signed again under the version's own spelling, which names its files.
  if (order == 0) next_manifest->version = m.version;
  *previous = m;
  return true;
}

// Writes the objects, then the release kept under releases/, then the
// channel's signature and manifest: a reader never finds a manifest whose
// files are not there.
bool WriteRelease(const std::string& feed, const release::Manifest& m, const std::string& text,
                  const std::string& signature, const Sources& sources, Report* report) {
  std::string problem;
  // The empty name stands for the feed itself. It comes first, because EnsureFolder needs the
  // parent to exist.
  for (const char* folder : {"", "objects", "releases"}) {
    if (!EnsureFolder(*folder ? release::JoinPath(feed, folder) : feed, &problem)) {
      report->Fault(problem);
      return false;
    }
  }
  std::uint64_t written = 0, written_bytes = 0;
  // A fault midway leaves the objects stored so far. They are named by their content and no new
  // manifest refers to them yet; the next run finds them present.
  for (const auto& [digest, source] : sources) {
    ObjectOutcome outcome = ObjectOutcome::kPresent;
    if (!StoreObject(feed, source.full, source.file, &outcome, &problem)) {
      report->Fault(problem);
      return false;
    }
    if (outcome == ObjectOutcome::kPresent) continue;
    ++written;
    written_bytes += source.file.size;
    if (outcome == ObjectOutcome::kRepaired) {
      report->Note(release::FeedObjectName(digest) +
                   ": held another content (a damaged feed): written again");
    }
  }
  const std::string archive = release::FeedArchiveName(m.channel, m.version);
  const std::string current = release::FeedManifestName(m.channel);
  // The chain stops at the first failure, and the order matters: the channel's manifest comes
  // last, as it makes the release visible. A stop just before it leaves the old manifest beside
  // the new signature, the state that ReadPrevious recognises by the kept copy.
  const bool ok = WriteFeedFile(feed, archive, text, &problem) &&
                  WriteFeedFile(feed, release::SignatureNameOf(archive), signature, &problem) &&
                  WriteFeedFile(feed, release::SignatureNameOf(current), signature, &problem) &&
                  WriteFeedFile(feed, current, text, &problem);
  if (!ok) {
    report->Fault(problem);
    return false;
  }
  // The files were flushed one by one; this is for the folders' entries, that is, the renames.
  for (const char* folder : {"objects", "releases"})
    FlushDirectory(release::JoinPath(feed, folder));
  FlushDirectory(feed);
  // Counts contents, not files: files that are equal share one entry in `sources`.
  report->Out(Counted(written, "object", "objects") + " written (" + ByteCount(written_bytes) +
              "), " + std::to_string(sources.size() - written) + " there already\n");
  return true;
}

}  // namespace

// Everything that can be checked is checked before WriteRelease, so a fault in the options, the
// key, the files or the previous release leaves the feed untouched. The time is read once, so that
// the default expiry and --expires count from the same moment.
int Publish(const Command& command, Report* report) {
  const std::int64_t now = CurrentUnixTime();
  release::Manifest m;
  std::string private_key;
  const int options = ManifestFromOptions(command, now, &m, report);
  if (options != kExitDone) return options;
  if (!ReadPrivateKeyFile(command.options.at("key"), &private_key, report)) return kExitFailed;
  const std::string& feed = command.options.at("out");
  Sources sources;
  std::optional<release::Manifest> previous;
  // HashFiles goes first, because ReadPrevious compares the files it lists. Both come before the
  // manifest's text is made, since ReadPrevious may still change the version's spelling.
  if (!HashFiles(command.options.at("from"), feed, command.options.at("key"), &m, &sources,
                 report) ||
      !ReadPrevious(feed, &m, PublicKeyOf(private_key), &previous, report)) {
    return kExitFailed;
  }
  const std::string text = release::ManifestText(m);
  // An empty text is how ManifestText reports failure.
  if (text.empty()) {
    report->Fault("the manifest cannot be written (more than " +
                  std::to_string(release::kMostManifestBytes >> 20) + " MiB?)");
    return kExitFailed;
  }
  std::string signature;
  // The signature is checked at once with the public half, so that one that does not verify is not
  // published.
  if (!SignP256(private_key, text, &signature) ||
      !VerifyP256Signature(PublicKeyOf(private_key), text, signature)) {
    report->Fault("the manifest cannot be signed");
    return kExitFailed;
  }
  // Comparing the spelling is enough: for an equal version, ReadPrevious has copied the previous
  // one's spelling into `m`.
  const bool again = previous && previous->version == m.version;
  report->Out(m.app + " " + m.version + " on " + m.channel +
              (again ? " signed again (the same files)" : "") + ", expires " +
              release::UtcTimeText(m.expires) +
              (m.rollout != 100 ? ", for " + std::to_string(m.rollout) + "% of installations"
                                : std::string()) +
              "\n");
  const ReleaseChanges changes = CompareReleases(previous ? &*previous : nullptr, m);
  if (!again) report->Out(ChangesText(changes, previous ? &*previous : nullptr));
  // `text` must be the very string that was signed; making it anew after a change to `m` would
  // leave the signature without a match.
  if (!WriteRelease(feed, m, text, release::SignatureText(signature), sources, report)) {
    return kExitFailed;
  }
  report->Out("published to " + release::JoinPath(feed, release::FeedManifestName(m.channel)) +
              "\n");
  return kExitDone;
}

}  // namespace handover::publish
