// The windowed application's network work, on threads of its own so that
// the window stays drawn: the check of the feed, and the update (download
// and stage the release, then hand over). Each tells the window by posted
// messages.
#ifndef WINDOWED_APP_UPDATE_THREAD_H_
#define WINDOWED_APP_UPDATE_THREAD_H_

#include <windows.h>

#include <string>

#include "handover/client.h"

// Where the update has got to, shared by its thread and the window's.
struct UpdateProgress {
  SRWLOCK lock = SRWLOCK_INIT;
  std::string file;
  handover_uint64 done = 0;
  handover_uint64 total = 0;
  bool committing = false;
  bool posted = false;  // a progress message is on its way
  int logged_tenths = 0;
  volatile LONG cancel = 0;  // set by the window: the download stops
};

struct ProgressSnapshot {
  std::string file;
  handover_uint64 done;
  handover_uint64 total;
  bool committing;
};

// What the window's thread reads when the progress message comes.
ProgressSnapshot TakeProgress(UpdateProgress* progress);

struct UpdateJob {
  HWND window;
  // Posted to the window: checked (WPARAM the status, LPARAM the
  // handover_release*, or null, for the window to close), progress, and
  // failed (LPARAM a new std::string saying why, for the window to delete).
  UINT checked_message;
  UINT progress_message;
  UINT failed_message;
  std::string app_dir;  // UTF-8, with a backslash at the end
  std::string feed;
  const unsigned char* public_key;
  handover_release* release;  // the update's: the release it stages
  UpdateProgress* progress;
};

// Opens the newest release in the feed.
void StartCheckThread(const UpdateJob& job);

// Stages job.release (which the update's thread closes) and commits it
// through `helper`, to relaunch `exe_name`.
void StartUpdateThread(const UpdateJob& job, const std::string& helper,
                       const std::string& exe_name);

#endif  // WINDOWED_APP_UPDATE_THREAD_H_
