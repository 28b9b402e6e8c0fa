// The release state in the application's folder, read and checked, and
// the newest accepted release kept.
#include "client/release_state.h"

#include <optional>
#include <string>
#include <vector>

#include "client/durable_file.h"
#include "client/log.h"
#include "client/own_files.h"
#include "os/os.h"
#include "release/feed.h"
#include "release/manifest.h"

namespace handover::client::detail {
namespace {

constexpr std::size_t kMostKeysFileBytes = 4u << 20;

// A kept manifest, when it is whole, signed by a trusted key and this
// application's.
std::optional<release::SignedManifest> LoadKept(const std::string& path,
                                                const std::vector<std::string>& keys,
                                                const std::string& app) {
  release::SignedManifest kept;
  int error = 0;
  if (release::ReadSignedManifest(path, keys, &kept, &error) != release::Verdict::kOk ||
      kept.manifest.app != app) {
    return std::nullopt;
  }
  return kept;
}

// The keys file: a line for each manifest that named a next key, its
// bytes and its signature in hex.
std::vector<std::string> KeysFileLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

ReleaseState LoadReleaseState(const std::string& app_dir, const std::string& app,
                              const std::string& key) {
  ReleaseState state;
  state.keys.push_back(key);
  std::string text;
  int error = 0;
  if (ReadSmallFile(app_dir + kKeysName, kMostKeysFileBytes, &text, &error)) {
    for (const std::string& line : KeysFileLines(text)) {
      const std::size_t blank = line.find(' ');
      std::string manifest_text, signature;
      release::SignedManifest named;
      if (blank == std::string::npos || !release::FromHex(line.substr(0, blank), &manifest_text) ||
          !release::FromHex(line.substr(blank + 1), &signature)) {
        continue;
      }
      // Only the key trusted last may name the next one.
      if (release::CheckSignedText(manifest_text, release::SignatureText(signature),
                                   {state.keys.back()}, &named) == release::Verdict::kOk &&
          named.manifest.app == app && !named.manifest.next_key.empty() &&
          named.manifest.next_key != state.keys.back()) {
        state.keys.push_back(named.manifest.next_key);
      }
    }
  }
  state.installed = LoadKept(app_dir + kInstalledReleaseName, state.keys, app);
  state.trusted = LoadKept(app_dir + kTrustedReleaseName, state.keys, app);
  return state;
}

void RememberAccepted(const std::string& app_dir, ReleaseState* state,
                      const release::SignedManifest& accepted) {
  const release::Manifest& m = accepted.manifest;
  auto kept = [&](const char* what, const Result& result) {
    if (result.status != HANDOVER_OK) {
      Log(Warning(result.system_error),
          [&] { return std::string("release: cannot keep ") + what; });
    }
  };
  if (!state->trusted ||
      release::CompareVersions(m.version, state->trusted->manifest.version) > 0) {
    const std::string path = app_dir + kTrustedReleaseName;
    // The signature first: a manifest kept without its own is no state.
    const Result signature = WriteFileDurably(release::SignatureNameOf(path),
                                              release::SignatureText(accepted.signature));
    kept("the newest release accepted",
         signature.status != HANDOVER_OK ? signature : WriteFileDurably(path, accepted.text));
    state->trusted = accepted;
  }
  if (!m.next_key.empty() && m.next_key != state->keys.back() &&
      accepted.signer == state->keys.back()) {
    std::string text;
    int error = 0;
    ReadSmallFile(app_dir + kKeysName, kMostKeysFileBytes, &text, &error);
    text += release::ToHex(accepted.text) + " " + release::ToHex(accepted.signature) + "\n";
    kept("the next key", WriteFileDurably(app_dir + kKeysName, text));
    state->keys.push_back(m.next_key);
    Log([&] { return "release " + m.version + ": its next key is trusted from now on"; });
  }
}

}  // namespace handover::client::detail
