/*
 * Runs the feed check and the update away from the window's thread. Each run gets a heap copy of
 * its job, which the thread function frees, and answers with a posted message whose pointer the
 * window then owns. During an update, TellProgress writes the shared UpdateProgress under its
 * lock, and the window reads it with TakeProgress and stops the download through its cancel flag.
 */
#include "update_thread.h"

#include <memory>

#include "windowed_app_text.h"

#define WINDOWED_APP_TEXT(x) #x
// The extra step expands the argument before # quotes it: version 2 gives "2", not the macro's
// name.
#define WINDOWED_APP_VERSION_TEXT(x) WINDOWED_APP_TEXT(x)

namespace {

constexpr char kAppId[] = "com.example.myapp";
constexpr char kChannel[] = "stable";
constexpr unsigned kCommitTimeoutMs = 30000;

// Holds its own copies of the strings, since the caller's may be gone before the thread reads
// them.
struct UpdateThreadJob {
  UpdateJob job;
  std::string helper;
  std::string exe_name;
};

void Log(const UpdateJob& job, const std::string& line) { LogLine(WideOf(job.app_dir), line); }

// Plain HTTP for a feed on this machine alone (the demo's): the release's
// signature protects each file all the same, but a feed elsewhere is
// reached over HTTPS.
bool OnThisMachine(const std::string& feed) {
  // Each prefix goes one character past the host, so a longer name that merely begins with
  // localhost does not match.
  for (const char* start :
       {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/"}) {
    if (feed.rfind(start, 0) == 0) return true;
  }
  return false;
}

DWORD WINAPI Check(void* parameter) {
  const std::unique_ptr<UpdateJob> job(static_cast<UpdateJob*>(parameter));
  handover_feed_options options = HANDOVER_FEED_OPTIONS_INIT;
  options.allow_plain_http = OnThisMachine(job->feed);
  handover_release* release = nullptr;
  const handover_status status = handover_open_release_with_options(
      job->app_dir.c_str(), job->feed.c_str(), kAppId, kChannel,
      WINDOWED_APP_VERSION_TEXT(WINDOWED_APP_VERSION), job->public_key, &options, &release);
  std::string line = StatusLine(("check " + job->feed).c_str(), status);
  // The release is read before the post: afterwards it belongs to the window's thread, which may
  // already have closed it.
  if (status == HANDOVER_OK) {
    line += std::string(", version ") + handover_release_version(release) +
            (handover_release_is_newer(release) ? " is newer, " : " is not newer, ") +
            std::to_string(handover_release_bytes(release)) + " bytes to fetch";
  }
  Log(*job, line);
  if (!PostMessageW(job->window, job->checked_message, status, reinterpret_cast<LPARAM>(release))) {
    handover_close_release(release);
  }
  return 0;
}

// Called as each piece of a file arrives.
int TellProgress(void* context, const char* file, handover_uint64 done, handover_uint64 total) {
  const auto* job = static_cast<const UpdateJob*>(context);
  UpdateProgress* progress = job->progress;
  AcquireSRWLockExclusive(&progress->lock);
  progress->file = file;
  progress->done = done;
  progress->total = total;
  // One message at a time is enough, as the window reads the latest figures; pieces that arrive
  // before TakeProgress clears the flag only update them.
  const bool post = !progress->posted;
  progress->posted = true;
  // The log has a line for each tenth, which the demo waits for.
  const int tenths = total == 0 ? 10 : static_cast<int>(done * 10 / total);
  const int logged_before = progress->logged_tenths;
  // Never goes down, so no tenth is logged twice in an update: a step from 12% to 35% logs 20% and
  // 30%.
  progress->logged_tenths = tenths > logged_before ? tenths : logged_before;
  ReleaseSRWLockExclusive(&progress->lock);
  for (int tenth = logged_before + 1; tenth <= tenths; ++tenth) {
    Log(*job, "staging " + std::to_string(tenth * 10) + "%: " + std::to_string(done) + " of " +
                  std::to_string(total) + " bytes, " + file);
  }
  if (post) PostMessageW(job->window, job->progress_message, 0, 0);
  return InterlockedCompareExchange(&progress->cancel, 0, 0) != 0;
}

DWORD WINAPI Update(void* parameter) {
  const std::unique_ptr<UpdateThreadJob> work(static_cast<UpdateThreadJob*>(parameter));
  UpdateJob& job = work->job;
  handover_update* update = nullptr;
  handover_status status = handover_begin(job.app_dir.c_str(), &update);
  Log(job, StatusLine("begin", status));
  if (status == HANDOVER_OK) {
    status = handover_stage_release(update, job.release, TellProgress, &job);
    Log(job, StatusLine("stage release", status));
  }
  if (status == HANDOVER_OK) {
    AcquireSRWLockExclusive(&job.progress->lock);
    job.progress->committing = true;
    ReleaseSRWLockExclusive(&job.progress->lock);
    // Sent without a look at posted, as no later piece would bring the news of the hand-over.
    PostMessageW(job.window, job.progress_message, 0, 0);
    // On success the helper ends this process and starts the new version.
    Log(job, "commit: handing over to the helper and waiting to be ended");
    status =
        handover_commit(update, work->helper.c_str(), work->exe_name.c_str(), kCommitTimeoutMs);
    Log(job, StatusLine("commit", status));
  }
  // Both calls come before the failed message, since the window answers that with a new check or
  // by closing.
  handover_abort(update);  // undoes the staging; what was downloaded is kept
  handover_close_release(job.release);
  auto* why =
      new std::string(status == HANDOVER_CANCELLED
                          ? "Cancelled: what was downloaded is kept for the next try."
                          : std::string("The update failed: ") + handover_status_text(status));
  if (!PostMessageW(job.window, job.failed_message, 0, reinterpret_cast<LPARAM>(why))) delete why;
  return 0;
}

// The routine frees parameter on either path, so the caller must not touch it again.
void Start(LPTHREAD_START_ROUTINE routine, void* parameter) {
  const HANDLE thread = CreateThread(nullptr, 0, routine, parameter, 0, nullptr);
  if (thread) {
    CloseHandle(thread);
  } else {
    routine(parameter);  // the window stalls meanwhile, but the work is done
  }
}

}  // namespace

// Clearing posted under the same lock as the copy means that any later progress posts a new
// message.
ProgressSnapshot TakeProgress(UpdateProgress* progress) {
  AcquireSRWLockExclusive(&progress->lock);
  ProgressSnapshot now{progress->file, progress->done, progress->total, progress->committing};
  progress->posted = false;
  ReleaseSRWLockExclusive(&progress->lock);
  return now;
}

void StartCheckThread(const UpdateJob& job) { Start(Check, new UpdateJob(job)); }

void StartUpdateThread(const UpdateJob& job, const std::string& helper,
                       const std::string& exe_name) {
  // Reset before the thread starts, so that a cancel left from the last try does not stop this one
  // and the tenths are logged afresh.
  UpdateProgress* progress = job.progress;
  AcquireSRWLockExclusive(&progress->lock);
  progress->file.clear();
  progress->done = progress->total = 0;
  progress->committing = false;
  progress->logged_tenths = 0;
  progress->cancel = 0;
  ReleaseSRWLockExclusive(&progress->lock);
  Start(Update, new UpdateThreadJob{job, helper, exe_name});
}
