// handover_stage_release: the files that changed copied from the feed and
// checked as they are copied, the files gone marked for removal, and the
// release itself staged as the installed one.
#include <cstdint>
#include <string>
#include <utility>

#include "client/c_api.h"
#include "client/log.h"
#include "client/own_files.h"
#include "client/release.h"
#include "client/release_fetch.h"
#include "client/stage.h"
#include "handover/client.h"
#include "os/os.h"
#include "release/feed.h"
#include "release/manifest.h"
#include "release/sha256.h"

namespace handover::client::detail {
namespace {

// The release's progress, as the staging of each file tells it.
struct ReleaseProgress {
  handover_release_progress_function function;
  void* context;
  const std::string* file = nullptr;
  std::uint64_t before = 0;  // bytes of the files staged before this one
  std::uint64_t total = 0;
};

int TellRelease(void* context, handover_uint64 done, handover_uint64) {
  auto* progress = static_cast<ReleaseProgress*>(context);
  return progress->function(progress->context, progress->file->c_str(), progress->before + done,
                            progress->total);
}

bool TellDownload(void* context, std::uint64_t done) {
  auto* progress = static_cast<ReleaseProgress*>(context);
  return progress->function == nullptr ||
         progress->function(progress->context, progress->file->c_str(), progress->before + done,
                            progress->total) == 0;
}

// The update's own progress function, set aside while the release is
// staged and put back at the end, however it ends.
class ProgressSwap {
 public:
  ProgressSwap(UpdateState* update, ReleaseProgress* progress)
      : update_(update), function_(update->progress), context_(update->progress_context) {
    update->progress = progress != nullptr && progress->function != nullptr ? TellRelease : nullptr;
    update->progress_context = progress;
  }
  ~ProgressSwap() {
    update_->progress = function_;
    update_->progress_context = context_;
  }
  ProgressSwap(const ProgressSwap&) = delete;
  ProgressSwap& operator=(const ProgressSwap&) = delete;

 private:
  UpdateState* update_;
  handover_progress_function function_;
  void* context_;
};

Result StageRelease(UpdateState* update, const handover_release& release,
                    handover_release_progress_function function, void* context) {
  if (!(release.newer || release.held_back) || update->handed_over ||
      ComparablePath(update->app_dir) != ComparablePath(release.app_dir)) {
    return {HANDOVER_ERROR_ARGUMENT, 0};
  }
  ReleaseProgress progress{function, context};
  progress.total = release.bytes;
  {
    ProgressSwap swap(update, &progress);
    for (const release::ReleaseFile* file : release.to_copy) {
      std::string source = release::JoinPath(release.feed, release::FeedObjectName(file->sha256));
      const std::string target = release::JoinPath(update->app_dir, file->path);
      const ExpectedContent expected{file->size, file->sha256, false, release.web};
      progress.file = &file->path;
      if (release.web) {
        // Downloaded and checked whole first, then moved to its staged
        // name; its staging tells nothing more, the download has told it
        // all.
        Result downloaded = DownloadObject(update->app_dir, release.access, *file,
                                           DownloadProgress{TellDownload, &progress}, &source);
        if (downloaded.status != HANDOVER_OK) return downloaded;
        ProgressSwap quiet(update, nullptr);
        Result staged = StageEntry(update, target, &source, nullptr, 0, &expected);
        if (staged.status != HANDOVER_OK) return staged;
        RemoveFile(source);
      } else {
        Result staged = StageEntry(update, target, &source, nullptr, 0, &expected);
        if (staged.status != HANDOVER_OK) return staged;
      }
      progress.before += file->size;
    }
  }
  for (const std::string& path : release.to_remove) {
    const std::string target = release::JoinPath(update->app_dir, path);
    const FileIdentity there = FileIdentityOf(target);
    if (!there.exists || there.is_directory) continue;
    Result marked = MarkRemoval(update, target);
    if (marked.status != HANDOVER_OK) return marked;
  }
  // The release becomes the installed one exactly when its files are in
  // place: staged and swapped with them.
  const release::SignedManifest& m = release.signed_manifest;
  const std::string installed = update->app_dir + kInstalledReleaseName;
  for (const auto& [path, text] :
       {std::pair{installed, m.text},
        std::pair{release::SignatureNameOf(installed), release::SignatureText(m.signature)}}) {
    std::string digest;
    if (!release::Sha256OfText(text, &digest)) return {HANDOVER_ERROR_IO, 0};
    const ExpectedContent expected{text.size(), digest, true};
    ProgressSwap quiet(update, nullptr);
    Result staged = StageEntry(update, path, nullptr, text.data(), text.size(), &expected);
    if (staged.status != HANDOVER_OK) return staged;
  }
  Log([&] { return "release " + m.manifest.version + " staged"; });
  return {};
}

}  // namespace
}  // namespace handover::client::detail

namespace detail = handover::client::detail;

extern "C" handover_status handover_stage_release(handover_update* update,
                                                  handover_release* release,
                                                  handover_release_progress_function progress,
                                                  void* context) {
  return detail::Safely([&]() -> handover_status {
    if (update == nullptr || release == nullptr) return detail::Refuse();
    return detail::Report(
        detail::Logged("handover_stage_release", release->signed_manifest.manifest.version,
                       detail::StageRelease(&update->state, *release, progress, context)));
  });
}
