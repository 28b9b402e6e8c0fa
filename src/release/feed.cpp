// A feed's names and the check of a signed manifest.
#include "release/feed.h"

#include <string>
#include <vector>

#include "os/os.h"

namespace handover::release {

// Builds the names of a feed's files and decides whether a signed manifest is accepted.
// ReadSignedManifest reads the manifest and its signature file and hands both to CheckSignedText,
// which fills its result only on kOk. CheckReleaseFor is a step of its own, since a good signature
// does not settle the app, the channel or the expiry.
std::string FeedManifestName(const std::string& channel) { return channel + ".release"; }

std::string FeedObjectName(const std::string& sha256) { return "objects/" + ToHex(sha256); }

std::string FeedArchiveName(const std::string& channel, const std::string& version) {
  return "releases/" + channel + "-" + version + ".release";
}

std::string SignatureNameOf(const std::string& manifest_name) { return manifest_name + ".sig"; }

std::string JoinPath(const std::string& dir, const std::string& relative) {
  const std::string separators = PathSeparators();
  std::string path = dir;
  // An empty `dir` gets no separator, so the result stays relative, and one that already ends in a
  // separator gets no second.
  if (!path.empty() && separators.find(path.back()) == std::string::npos) path += separators[0];
  for (char c : relative) path += c == '/' ? separators[0] : c;
  return path;
}

Verdict CheckSignedText(const std::string& text, const std::string& signature_text,
                        const std::vector<std::string>& keys, SignedManifest* out) {
  std::string signature;
  if (!ParseSignature(signature_text, &signature)) return Verdict::kBadSignature;
  // The first key that fits settles the verdict; with no keys the loop is skipped and the answer
  // is kBadSignature.
  for (const std::string& key : keys) {
    if (!VerifyP256Signature(key, text, signature)) continue;
    // Read only once it is known to be the publisher's.
    SignedManifest checked{text, signature, Manifest(), key};
    std::string error;
    if (!ParseManifest(text, &checked.manifest, &error)) return Verdict::kMalformed;
    *out = std::move(checked);
    return Verdict::kOk;
  }
  return Verdict::kBadSignature;
}

Verdict ReadSignedManifest(const std::string& manifest_path, const std::vector<std::string>& keys,
                           SignedManifest* out, int* error) {
  std::string text, signature_text;
  if (!ReadSmallFile(manifest_path, kMostManifestBytes, &text, error)) return Verdict::kUnreadable;
  // A manifest without its signature is as unsigned as one with a bad one.
  int signature_error = 0;
  // The reason goes to a local variable, so `error` tells only of the manifest's own read.
  if (!ReadSmallFile(SignatureNameOf(manifest_path), 1024, &signature_text, &signature_error)) {
    return Verdict::kBadSignature;
  }
  return CheckSignedText(text, signature_text, keys, out);
}

Verdict CheckReleaseFor(const Manifest& manifest, const std::string& app,
                        const std::string& channel, std::int64_t now) {
  // Compared before the time, so an expired release of another channel is kOtherRelease. At the
  // very second of `expires` a release has already expired.
  if (manifest.app != app || manifest.channel != channel) return Verdict::kOtherRelease;
  if (now >= manifest.expires) return Verdict::kExpired;
  return Verdict::kOk;
}

}  // namespace handover::release
