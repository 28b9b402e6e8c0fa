// handover_open_release: a feed's newest release checked against the key,
// the application, the channel, the clock and every version that bars it,
// and compared with the installed files.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/arguments.h"
#include "client/c_api.h"
#include "client/installation_id.h"
#include "client/log.h"
#include "client/release.h"
#include "client/release_fetch.h"
#include "client/release_state.h"
#include "handover/client.h"
#include "os/os.h"
#include "release/feed.h"
#include "release/manifest.h"
#include "release/rollout.h"

namespace handover::client::detail {
namespace {

handover_status StatusOf(release::Verdict verdict) {
  switch (verdict) {
    case release::Verdict::kOk:
      return HANDOVER_OK;
    case release::Verdict::kUnreadable:
      return HANDOVER_ERROR_IO;
    case release::Verdict::kBadSignature:
      return HANDOVER_ERROR_SIGNATURE;
    case release::Verdict::kMalformed:
      return HANDOVER_ERROR_RELEASE_FORMAT;
    case release::Verdict::kOtherRelease:
      return HANDOVER_ERROR_OTHER_RELEASE;
    case release::Verdict::kExpired:
      return HANDOVER_ERROR_EXPIRED;
  }
  return HANDOVER_ERROR_IO;
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// True when the installed folder has `file` already: as the installed
// release says (`old`, its entry of the same path, and the file is there),
// else by its content.
bool Installed(const std::string& app_dir, const release::ReleaseFile& file,
               const release::ReleaseFile* old) {
  const std::string path = release::JoinPath(app_dir, file.path);
  if (old != nullptr) {
    if (old->sha256 != file.sha256 || old->size != file.size) return false;
    const FileIdentity there = FileIdentityOf(path);
    return there.exists && !there.is_directory;
  }
  std::uint64_t size = 0;
  std::string digest;
  int error = 0;
  return Sha256OfFile(path, file.size, &size, &digest, &error) && size == file.size &&
         digest == file.sha256;
}

// What staging the release copies and removes.
void Compare(handover_release* r, const release::Manifest* installed) {
  const release::Manifest& m = r->signed_manifest.manifest;
  // The installed release's files by path: looked up once for each file,
  // not searched (a release may have tens of thousands).
  std::map<std::string, const release::ReleaseFile*> old_files;
  if (installed != nullptr) {
    for (const release::ReleaseFile& old : installed->files) old_files.emplace(old.path, &old);
  }
  std::set<std::string> kept;
  for (const release::ReleaseFile& file : m.files) {
    kept.insert(AsciiLower(file.path));
    const auto old = old_files.find(file.path);
    if (Installed(r->app_dir, file, old != old_files.end() ? old->second : nullptr)) continue;
    r->to_copy.push_back(&file);
    r->bytes += file.size;
  }
  // Only the installed release says which files were the old version's.
  if (installed == nullptr) return;
  for (const release::ReleaseFile& old : installed->files) {
    if (kept.count(AsciiLower(old.path)) == 0) r->to_remove.push_back(old.path);
  }
}

// True when the release's rollout reaches this installation. An
// installation without an id, which it cannot keep, is not reached before
// the release is for everyone.
bool Reaches(const std::string& app_dir, const release::Manifest& m) {
  if (m.rollout >= 100) return true;
  if (m.rollout <= 0) return false;
  std::string id;
  if (!InstallationId(app_dir, &id)) return false;
  const int place = release::RolloutPlace(m.app, id);
  Log([&] {
    return "release " + m.version + ": for " + std::to_string(m.rollout) +
           " % of the installations, this one's place is " + std::to_string(place);
  });
  return release::InRollout(m.rollout, place);
}

Result OpenRelease(const char* app_dir, const char* feed, const char* app_id, const char* channel,
                   const char* running_version, const unsigned char* public_key,
                   const handover_feed_options* options, std::unique_ptr<handover_release>* out) {
  if (app_id == nullptr || channel == nullptr || running_version == nullptr ||
      public_key == nullptr || feed == nullptr) {
    return {HANDOVER_ERROR_ARGUMENT, 0};
  }
  auto r = std::make_unique<handover_release>();
  r->app_dir = NormalizedAppDir(app_dir);
  r->feed = feed;
  r->web = IsWebFeed(r->feed);
  if (r->app_dir.empty() || !(r->web || IsAbsolutePath(r->feed)) || !release::ValidName(app_id) ||
      !release::ValidName(channel) || !release::ValidVersion(running_version) ||
      !ReadFeedOptions(options, &r->access)) {
    return {HANDOVER_ERROR_ARGUMENT, 0};
  }
  if (r->web) {
    r->access.base = r->feed;
    while (!r->access.base.empty() && r->access.base.back() == '/') r->access.base.pop_back();
  }
  const std::string key(reinterpret_cast<const char*>(public_key), HANDOVER_PUBLIC_KEY_SIZE);
  ReleaseState state = LoadReleaseState(r->app_dir, app_id, key);

  // New releases only from the key trusted last.
  int error = 0;
  release::Verdict verdict = release::Verdict::kOk;
  if (r->web) {
    const Result fetched = FetchSignedManifest(r->app_dir, r->access, channel, {state.keys.back()},
                                               &r->signed_manifest, &verdict);
    if (fetched.status != HANDOVER_OK) return fetched;
  } else {
    const std::string manifest_path =
        release::JoinPath(r->feed, release::FeedManifestName(channel));
    verdict = release::ReadSignedManifest(manifest_path, {state.keys.back()}, &r->signed_manifest,
                                          &error);
  }
  if (verdict == release::Verdict::kOk) {
    verdict =
        release::CheckReleaseFor(r->signed_manifest.manifest, app_id, channel, CurrentUnixTime());
  }
  if (verdict != release::Verdict::kOk) {
    return {StatusOf(verdict), verdict == release::Verdict::kUnreadable ? error : 0};
  }
  const std::string& version = r->signed_manifest.manifest.version;
  // The bar: what runs, what is installed, what was accepted before. A
  // state that is lost lowers it at most to what runs.
  std::string installed_version = running_version;
  if (state.installed &&
      release::CompareVersions(state.installed->manifest.version, installed_version) > 0) {
    installed_version = state.installed->manifest.version;
  }
  std::string bar = installed_version;
  if (state.trusted && release::CompareVersions(state.trusted->manifest.version, bar) > 0) {
    bar = state.trusted->manifest.version;
  }
  if (release::CompareVersions(version, bar) < 0) {
    Log(Warning(0, HANDOVER_ERROR_ROLLBACK),
        [&] { return "release " + version + ": older than " + bar + ", refused"; });
    return {HANDOVER_ERROR_ROLLBACK, 0};
  }
  RememberAccepted(r->app_dir, &state, r->signed_manifest);
  if (release::CompareVersions(version, installed_version) > 0) {
    r->held_back = !Reaches(r->app_dir, r->signed_manifest.manifest);
    r->newer = !r->held_back;
    Compare(r.get(), state.installed ? &state.installed->manifest : nullptr);
  }
  Log([&] {
    return "release " + version +
           (r->newer       ? ": newer, "
            : r->held_back ? ": held back by its rollout, "
                           : ": nothing to do, ") +
           std::to_string(r->bytes) + " bytes to copy in " + std::to_string(r->to_copy.size()) +
           " files, " + std::to_string(r->to_remove.size()) + " to remove";
  });
  *out = std::move(r);
  return {};
}

}  // namespace
}  // namespace handover::client::detail

namespace detail = handover::client::detail;

extern "C" handover_status handover_open_release_with_options(
    const char* app_dir, const char* feed, const char* app_id, const char* channel,
    const char* running_version, const unsigned char* public_key,
    const handover_feed_options* options, handover_release** release) {
  if (release != nullptr) *release = nullptr;
  return detail::Safely([&]() -> handover_status {
    if (release == nullptr) return detail::Refuse();
    std::unique_ptr<handover_release> opened;
    const detail::Result result = detail::OpenRelease(
        app_dir, feed, app_id, channel, running_version, public_key, options, &opened);
    if (result.status == HANDOVER_OK) *release = opened.release();
    return detail::Report(
        detail::Logged("handover_open_release", feed != nullptr ? feed : "", result));
  });
}

extern "C" handover_status handover_open_release(const char* app_dir, const char* feed,
                                                 const char* app_id, const char* channel,
                                                 const char* running_version,
                                                 const unsigned char* public_key,
                                                 handover_release** release) {
  return handover_open_release_with_options(app_dir, feed, app_id, channel, running_version,
                                            public_key, nullptr, release);
}

extern "C" int handover_release_is_newer(const handover_release* release) {
  return release != nullptr && release->newer ? 1 : 0;
}

extern "C" int handover_release_is_held_back(const handover_release* release) {
  return release != nullptr && release->held_back ? 1 : 0;
}

extern "C" const char* handover_release_version(const handover_release* release) {
  return release != nullptr ? release->signed_manifest.manifest.version.c_str() : "";
}

extern "C" const char* handover_release_notes(const handover_release* release) {
  return release != nullptr ? release->signed_manifest.manifest.notes.c_str() : "";
}

extern "C" handover_uint64 handover_release_bytes(const handover_release* release) {
  return release != nullptr ? release->bytes : 0;
}

extern "C" void handover_close_release(handover_release* release) { delete release; }
