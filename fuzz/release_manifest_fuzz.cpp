// A manifest's bytes, as a client reads them once their signature is good
// (and a publisher's mistake could make them anything): read or refused,
// never a crash; what is read is written as a text that reads back as the
// same manifest, and as the same text again.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "release/manifest.h"

namespace {

using handover::release::Manifest;
using handover::release::ReleaseFile;

bool SameManifest(const Manifest& a, const Manifest& b) {
  if (a.app != b.app || a.channel != b.channel || a.version != b.version ||
      a.expires != b.expires || a.rollout != b.rollout || a.next_key != b.next_key ||
      a.notes != b.notes || a.files.size() != b.files.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    const ReleaseFile &x = a.files[i], &y = b.files[i];
    if (x.path != y.path || x.size != y.size || x.sha256 != y.sha256) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Manifest manifest;
  std::string error;
  if (!handover::release::ParseManifest(text, &manifest, &error)) {
    fuzz::Check(!error.empty());
    return 0;
  }
  // The one form: what is read is the text itself.
  const std::string written = handover::release::ManifestText(manifest);
  fuzz::Check(written == text);
  Manifest again;
  fuzz::Check(handover::release::ParseManifest(written, &again, &error));
  fuzz::Check(SameManifest(manifest, again));
  handover::release::CompareVersions(manifest.version, again.version);
  return 0;
}
