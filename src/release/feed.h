// A feed: the folder (later the web address) where a publisher puts the
// releases of an application, and the check of a signed manifest as every
// reader of one makes it.
#ifndef HANDOVER_RELEASE_FEED_H_
#define HANDOVER_RELEASE_FEED_H_

#include <cstdint>
#include <string>
#include <vector>

#include "release/manifest.h"

namespace handover::release {

// The feed's names, relative to it, with "/" between names:
// "<channel>.release" and "<channel>.release.sig", the channel's newest
// release; "objects/<sha256>", a file's content by its hash;
// "releases/<channel>-<version>.release" (and ".sig"), every release
// published, kept.
std::string FeedManifestName(const std::string& channel);
std::string FeedObjectName(const std::string& sha256);
std::string FeedArchiveName(const std::string& channel, const std::string& version);
// The signature beside a manifest: its name with ".sig".
std::string SignatureNameOf(const std::string& manifest_name);

// `relative` (with "/" between names) inside the folder `dir`, in the
// system's form.
std::string JoinPath(const std::string& dir, const std::string& relative);

// What the check of a signed manifest found.
enum class Verdict {
  kOk,
  kUnreadable,    // a file could not be read (`error` says why), or is too large
  kBadSignature,  // no signature of any trusted key over the manifest's bytes
  kMalformed,     // signed, but no manifest of this format
  kOtherRelease,  // another application's or channel's
  kExpired,       // past its expiry time
};

// A manifest as it was signed: its exact bytes, the signature, what it
// says and the key that signed it.
struct SignedManifest {
  std::string text;
  std::string signature;
  Manifest manifest;
  std::string signer;
};

// Checks `text` against `signature_text` (a signature file's content) with
// each of `keys`, then reads it: kOk, kBadSignature or kMalformed.
Verdict CheckSignedText(const std::string& text, const std::string& signature_text,
                        const std::vector<std::string>& keys, SignedManifest* out);

// Reads a manifest (never more than kMostManifestBytes of it) and its
// signature file, and checks them as CheckSignedText does.
Verdict ReadSignedManifest(const std::string& manifest_path, const std::vector<std::string>& keys,
                           SignedManifest* out, int* error);

// kOk for a release of `app` on `channel` that has not expired at `now`
// (seconds since 1970); else kOtherRelease or kExpired.
Verdict CheckReleaseFor(const Manifest& manifest, const std::string& app,
                        const std::string& channel, std::int64_t now);

}  // namespace handover::release

#endif  // HANDOVER_RELEASE_FEED_H_
