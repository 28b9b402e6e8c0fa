// A release's manifest: what a version of an application is made of, as
// the text that its publisher signs (docs/release-format.md). Read
// strictly: one form of each field, in one order, so that a manifest has
// exactly one meaning and is its own canonical text.
#ifndef HANDOVER_RELEASE_MANIFEST_H_
#define HANDOVER_RELEASE_MANIFEST_H_

#include <cstdint>
#include <string>
#include <vector>

namespace handover::release {

// The first line of every manifest of this format's version.
inline constexpr char kManifestHeader[] = "handover-release 1";

// The most a manifest (and a notes text) may take; a feed's manifest is
// never read beyond it.
inline constexpr std::size_t kMostManifestBytes = 16u << 20;
inline constexpr std::size_t kMostNotesBytes = 64u << 10;

// One file of a version: its path relative to the application's directory
// ("bin/app.exe", with "/" between names), size and SHA-256 (32 bytes).
struct ReleaseFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
};

struct Manifest {
  std::string app;
  std::string channel;
  std::string version;             // dotted numbers, compared by CompareVersions
  std::int64_t expires;            // seconds since 1970 (UTC): refused from then on
  int rollout = 100;               // the share of installations it is for, in percent
  std::string next_key;            // empty, or the 64 bytes of the key that signs next
  std::string notes;               // lines joined by "\n"
  std::vector<ReleaseFile> files;  // sorted by path
};

// Reads `text` as a manifest; false, with what is wrong in `error`, for
// anything but the exact form.
bool ParseManifest(const std::string& text, Manifest* manifest, std::string* error);

// The manifest's text, which ParseManifest reads back as the same
// manifest; the files are sorted. Empty when a field cannot be written
// (ParseManifest's rules, checked on the result).
std::string ManifestText(Manifest manifest);

// -1, 0 or 1 as version `a` is lower than, the same as or higher than `b`
// (both valid: 1 to 4 numbers of at most 9 digits; missing numbers are 0).
int CompareVersions(const std::string& a, const std::string& b);
bool ValidVersion(const std::string& version);

// A name for an application or a channel: 1 to 64 letters, digits, '.', '_'
// and '-', not starting with '.' (a channel names the feed's files).
bool ValidName(const std::string& name);

// A file's path as a manifest holds it: see docs/release-format.md.
bool ValidReleasePath(const std::string& path);

// "YYYY-MM-DDTHH:MM:SSZ" and back.
bool ParseUtcTime(const std::string& text, std::int64_t* seconds);
std::string UtcTimeText(std::int64_t seconds);

// Lowercase hex and back; FromHex is false for anything else.
std::string ToHex(const std::string& bytes);
bool FromHex(const std::string& hex, std::string* bytes);

// A signature file: the 64 bytes of r and s as 128 lowercase hex digits
// and a line feed.
std::string SignatureText(const std::string& signature);
bool ParseSignature(const std::string& text, std::string* signature);

}  // namespace handover::release

#endif  // HANDOVER_RELEASE_MANIFEST_H_
