// verify: a feed checked as a client checks it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "os/os.h"
#include "publish/commands.h"
#include "publish/feed_files.h"
#include "publish/messages.h"
#include "release/feed.h"
#include "release/manifest.h"

namespace handover::publish {
namespace {

// A release that expires sooner than this is noted.
constexpr std::int64_t kExpiryWarningSeconds = 14 * 24 * 60 * 60;

// Checks the releases of a feed, channel by channel. Verify picks the channels; for each one
// TrustedKeys extends the given key to a list, and VerifyChannel checks the manifest, its expiry
// and the objects it names. The checks add their faults to one shared Report, whose count decides
// whether a channel gets its summary line and what the exit status is. Without a key the signature
// file must still be there and well formed, but it is not checked against the manifest.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The channels that have a release in the feed: "<channel>.release".
std::vector<std::string> ChannelsOf(const std::string& feed, Report* report) {
  // Both ways to an empty result report a fault first, so Verify's loop then does nothing and its
  // fault count still ends in kExitFailed.
  std::vector<DirectoryEntry> entries;
  std::vector<std::string> channels;
  int error = 0;
  if (!ListDirectory(feed, &entries, &error)) {
    report->Fault(feed + ": cannot be listed: " + SystemReason(error));
    return channels;
  }
  // An empty channel leaves just the suffix ".release", which keeps the naming rule in
  // FeedManifestName. "stable.release" gives "stable"; "stable.release.sig" does not end in the
  // suffix and is passed over.
  const std::string suffix = release::FeedManifestName("");
  for (const DirectoryEntry& entry : entries) {
    if (entry.kind == DirectoryEntry::Kind::kDirectory || !EndsWith(entry.name, suffix)) continue;
    const std::string channel = entry.name.substr(0, entry.name.size() - suffix.size());
    if (release::ValidName(channel)) channels.push_back(channel);
  }
  std::sort(channels.begin(), channels.end());
  if (channels.empty()) report->Fault(feed + ": holds no release (no <channel>.release)");
  return channels;
}

// The keys a client that trusts `key` trusts for the channel: `key`, and
// each key that a kept release signed by a trusted one names next, in the
// order of their versions.
std::vector<std::string> TrustedKeys(const std::string& feed, const std::string& channel,
                                     const std::string& key) {
  // The list grows while the loop reads with it. If key A signs 1.0, which names B, and B signs
  // 1.1, which names C, the list ends as A, B, C. An older version must therefore come before the
  // newer ones that rely on its key.
  std::vector<std::string> keys = {key};
  int error = 0;
  for (const std::string& version : KeptVersions(feed, channel)) {
    release::SignedManifest kept;
    const std::string path = release::JoinPath(feed, release::FeedArchiveName(channel, version));
    // A kept release that cannot be read or checked adds neither a key nor a fault. The search
    // through `keys` keeps a key that several releases name from being added twice.
    if (release::ReadSignedManifest(path, keys, &kept, &error) == release::Verdict::kOk &&
        !kept.manifest.next_key.empty() &&
        std::find(keys.begin(), keys.end(), kept.manifest.next_key) == keys.end()) {
      keys.push_back(kept.manifest.next_key);
    }
  }
  return keys;
}

// The channel's manifest, its signature checked when there is a key; false
// after a fault.
bool ReadChannelManifest(const std::string& path, const std::vector<std::string>& keys,
                         release::Manifest* m, Report* report) {
  std::string text, signature_text, signature, error_text;
  int error = 0;
  if (!ReadSmallFile(path, release::kMostManifestBytes, &text, &error)) {
    report->Fault(path + ": cannot be read: " + SystemReason(error));
    return false;
  }
  if (!ReadSmallFile(release::SignatureNameOf(path), 1024, &signature_text, &error)) {
    report->Fault(release::SignatureNameOf(path) + ": cannot be read: " + SystemReason(error));
    return false;
  }
  // The form is checked apart from the keys, so a damaged signature file is a fault even without
  // --key.
  if (!release::ParseSignature(signature_text, &signature)) {
    report->Fault(release::SignatureNameOf(path) +
                  ": no signature (128 hex digits and a line feed)");
    return false;
  }
  release::SignedManifest checked;
  // Only a bad signature ends here. Signed text that does not parse gives kMalformed and goes on
  // to ParseManifest below, which supplies the reason for the message.
  if (!keys.empty() && release::CheckSignedText(text, signature_text, keys, &checked) ==
                           release::Verdict::kBadSignature) {
    report->Fault(path +
                  ": its signature is not the key's (a changed manifest, or signed by "
                  "another key): clients refuse it");
    return false;
  }
  if (!release::ParseManifest(text, m, &error_text)) {
    report->Fault(path + ": no manifest of this format: " + error_text);
    return false;
  }
  return true;
}

// Checks one channel's release; the faults go to the report.
void VerifyChannel(const std::string& feed, const std::string& channel,
                   const std::vector<std::string>& keys, const std::string& app, std::int64_t now,
                   Report* report) {
  // The report is shared by the channels, so the count is taken now to tell this channel's faults
  // from earlier ones.
  const int faults_before = report->faults();
  const std::string path = release::JoinPath(feed, release::FeedManifestName(channel));
  release::Manifest m;
  if (!ReadChannelManifest(path, keys, &m, report)) return;
  // Without --app the manifest's app is compared with itself, so only the channel can differ. A
  // kExpired verdict falls through to the next branch, which names the time.
  if (release::CheckReleaseFor(m, app.empty() ? m.app : app, channel, now) ==
      release::Verdict::kOtherRelease) {
    report->Fault(path + ": the release of " + m.app + " on " + m.channel + ", not of " +
                  (app.empty() ? m.app : app) + " on " + channel);
  } else if (now >= m.expires) {
    report->Fault(path + ": expired at " + release::UtcTimeText(m.expires) +
                  ": clients refuse it; publish a newer release");
  } else if (m.expires - now < kExpiryWarningSeconds) {
    report->Note(path + ": expires soon, at " + release::UtcTimeText(m.expires));
  }
  std::uint64_t bytes = 0;
  // Faults found above do not stop this loop, and a bad object does not hide the ones after it.
  for (const release::ReleaseFile& file : m.files) {
    std::string problem;
    if (!CheckObject(feed, file, &problem))
      report->Fault(problem + " (the file " + file.path + ")");
    bytes += file.size;
  }
  const std::string archive =
      release::JoinPath(feed, release::FeedArchiveName(m.channel, m.version));
  // A missing archive is only a note, so the channel can still pass.
  if (!FileIdentityOf(archive).exists)
    report->Note(archive + ": missing (releases are kept there)");
  if (report->faults() != faults_before) return;
  report->Out(channel + ": " + m.app + " " + m.version + ", " +
              Counted(m.files.size(), "file", "files") + " (" + ByteCount(bytes) + "), expires " +
              release::UtcTimeText(m.expires) + ", " +
              (keys.empty() ? "signature not checked (no --key)" : "signature good") + "\n");
}

}  // namespace

int Verify(const Command& command, Report* report) {
  const std::string& feed = command.operands[0];
  const auto& o = command.options;
  std::string key;
  if (o.count("key") != 0 && !ReadPublicKeyArgument("key", o.at("key"), &key, report)) {
    return kExitFailed;
  }
  // The channel becomes part of file names, so it is checked before use; the names from ChannelsOf
  // have passed the same test.
  if (o.count("channel") != 0 && !release::ValidName(o.at("channel"))) {
    report->Fault("--channel " + o.at("channel") + ": no channel name");
    return kExitUsage;
  }
  const std::string app = o.count("app") != 0 ? o.at("app") : std::string();
  const std::vector<std::string> channels = o.count("channel") != 0
                                                ? std::vector<std::string>{o.at("channel")}
                                                : ChannelsOf(feed, report);
  // One reading of the clock judges every channel at the same moment.
  const std::int64_t now = CurrentUnixTime();
  for (const std::string& channel : channels) {
    // An empty list tells VerifyChannel to leave the signature unchecked. TrustedKeys cannot
    // return one, since its list starts with `key`.
    VerifyChannel(feed, channel,
                  key.empty() ? std::vector<std::string>() : TrustedKeys(feed, channel, key), app,
                  now, report);
  }
  if (key.empty()) report->Note("no --key: the signatures were not checked against a key");
  // The count covers the whole run, including a feed that could not be listed.
  if (report->faults() != 0) {
    report->Err("handover-publish: " + Counted(report->faults(), "fault", "faults") + " in " +
                feed + "\n");
    return kExitFailed;
  }
  return kExitDone;
}

}  // namespace handover::publish
