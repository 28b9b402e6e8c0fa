// A thin C++ face of handover/client.h: an update that undoes its staging
// when it goes out of scope unhanded. Paths are UTF-8 std::string or
// const char*, std::wstring or const wchar_t* (see the _w functions), and
// from C++17 on std::filesystem::path in its own form (wide on Windows,
// so a path reaches the library without any conversion). Throws nothing;
// every call reports the C interface's status.
//
//   if (auto update = handover::client::Update::Begin(app_dir)) {
//     update.StageFile(app_dir + "MyApp.exe", download_dir + "MyApp.exe");
//     update.Commit(download_dir + "handover.exe", "MyApp.exe", 10000);
//   }
//   handover::client::FinishResult result = handover::client::Finish(app_dir);
//   // ... act on result.outcome, then:
//   handover::client::Confirm(app_dir);
#ifndef HANDOVER_CLIENT_HPP_
#define HANDOVER_CLIENT_HPP_

#include <string>
#include <utility>

#include "handover/client.h"

#if __cplusplus >= 201703L && defined(__has_include)
#if __has_include(<filesystem>)
#include <filesystem>
#define HANDOVER_CLIENT_FILESYSTEM 1
#endif
#endif

// C++14 and later.
namespace handover {
namespace client {

// A path argument: UTF-8 text, wide text, or a std::filesystem::path. A
// call whose paths are all wide takes the _w function; otherwise wide ones
// are converted to UTF-8 here (one that does not convert is refused like a
// null pointer). Lives only as long as the call it is passed to.
class PathArgument {
 public:
  PathArgument(const char* utf8) : utf8_(utf8) {}
  PathArgument(const std::string& utf8) : utf8_(utf8.c_str()) {}
  PathArgument(const wchar_t* wide) : wide_(wide) {}
  PathArgument(const std::wstring& wide) : wide_(wide.c_str()) {}
#ifdef HANDOVER_CLIENT_FILESYSTEM
  PathArgument(const std::filesystem::path& path) { Native(path.c_str()); }
#endif

  bool IsWide() const { return wide_ != nullptr; }
  const wchar_t* Wide() const { return wide_; }
  // The UTF-8 form; null when there is none.
  const char* Utf8() const {
    if (wide_ == nullptr) return utf8_;
    if (!converted_ && !ToUtf8(wide_, &utf8_copy_)) return nullptr;
    converted_ = true;
    return utf8_copy_.c_str();
  }

 private:
  void Native(const char* bytes) { utf8_ = bytes; }
  void Native(const wchar_t* wide) { wide_ = wide; }

  // wchar_t text (UTF-16 or UTF-32, by its width) as UTF-8; false for a
  // lone surrogate or a value beyond U+10FFFF.
  static bool ToUtf8(const wchar_t* wide, std::string* out) {
    for (; *wide != 0; ++wide) {
      unsigned long c = static_cast<unsigned long>(*wide);
      if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF) {
        const unsigned long low = static_cast<unsigned long>(wide[1]);
        if (low < 0xDC00 || low > 0xDFFF) return false;
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++wide;
      } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        return false;
      }
      if (c < 0x80) {
        *out += static_cast<char>(c);
      } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return true;
  }

  const char* utf8_ = nullptr;
  const wchar_t* wide_ = nullptr;
  mutable std::string utf8_copy_;
  mutable bool converted_ = false;
};

class Update {
 public:
  Update() = default;
  Update(const Update&) = delete;
  Update& operator=(const Update&) = delete;
  Update(Update&& other) noexcept
      : update_(std::exchange(other.update_, nullptr)), status_(other.status_) {}
  Update& operator=(Update&& other) noexcept {
    if (this != &other) {
      handover_abort(update_);
      update_ = std::exchange(other.update_, nullptr);
      status_ = other.status_;
    }
    return *this;
  }
  // Undoes what is still staged (see handover_abort).
  ~Update() { handover_abort(update_); }

  // handover_begin; the result is true when it worked, Status() says why not.
  static Update Begin(const PathArgument& app_dir) {
    Update update;
    update.status_ = app_dir.IsWide() ? handover_begin_w(app_dir.Wide(), &update.update_)
                                      : handover_begin(app_dir.Utf8(), &update.update_);
    return update;
  }

  explicit operator bool() const { return update_ != nullptr; }
  // The status of the last call on this update.
  handover_status Status() const { return status_; }

  handover_status StageFile(const PathArgument& target, const PathArgument& source) {
    return status_ = target.IsWide() && source.IsWide()
                         ? handover_stage_file_w(update_, target.Wide(), source.Wide())
                         : handover_stage_file(update_, target.Utf8(), source.Utf8());
  }
  handover_status StageBytes(const PathArgument& target, const void* data, std::size_t size) {
    return status_ = target.IsWide() ? handover_stage_bytes_w(update_, target.Wide(), data, size)
                                     : handover_stage_bytes(update_, target.Utf8(), data, size);
  }
  handover_status StageBytes(const PathArgument& target, const std::string& bytes) {
    return StageBytes(target, bytes.data(), bytes.size());
  }
  // handover_stage_removal: removed once the update is APPLIED.
  handover_status StageRemoval(const std::string& target) {
    return status_ = handover_stage_removal(update_, target.c_str());
  }
  // handover_set_progress, for the staging calls that follow.
  handover_status SetProgress(handover_progress_function function, void* context) {
    return status_ = handover_set_progress(update_, function, context);
  }
  // Returns only when the hand-over failed (see handover_commit).
  handover_status Commit(const PathArgument& helper, const PathArgument& relaunch_name,
                         unsigned timeout_ms) {
    return status_ =
               helper.IsWide() && relaunch_name.IsWide()
                   ? handover_commit_w(update_, helper.Wide(), relaunch_name.Wide(), timeout_ms)
                   : handover_commit(update_, helper.Utf8(), relaunch_name.Utf8(), timeout_ms);
  }
  // handover_commit_with_options: see DefaultCommitOptions.
  handover_status Commit(const PathArgument& helper, const PathArgument& relaunch_name,
                         const handover_commit_options& options) {
    return status_ = helper.IsWide() && relaunch_name.IsWide()
                         ? handover_commit_with_options_w(update_, helper.Wide(),
                                                          relaunch_name.Wide(), &options)
                         : handover_commit_with_options(update_, helper.Utf8(),
                                                        relaunch_name.Utf8(), &options);
  }
  // handover_stage_release: the files of `release` that changed, the
  // removals and the release as the installed one.
  handover_status StageRelease(handover_release* release,
                               handover_release_progress_function function = nullptr,
                               void* context = nullptr) {
    return status_ = handover_stage_release(update_, release, function, context);
  }
  // Releases the update now; it undoes the staging unless it was handed over.
  void Abort() { handover_abort(std::exchange(update_, nullptr)); }

 private:
  handover_update* update_ = nullptr;
  handover_status status_ = HANDOVER_ERROR_ARGUMENT;
};

// A release opened from a feed and checked (handover_open_release).
class Release {
 public:
  Release() = default;
  Release(const Release&) = delete;
  Release& operator=(const Release&) = delete;
  Release(Release&& other) noexcept
      : release_(std::exchange(other.release_, nullptr)), status_(other.status_) {}
  Release& operator=(Release&& other) noexcept {
    if (this != &other) {
      handover_close_release(release_);
      release_ = std::exchange(other.release_, nullptr);
      status_ = other.status_;
    }
    return *this;
  }
  ~Release() { handover_close_release(release_); }

  // The result is true when it was opened; Status() says why not. A feed
  // on the web is reached with `options` (handover_feed_options; null: the
  // defaults).
  static Release Open(const PathArgument& app_dir, const PathArgument& feed,
                      const std::string& app_id, const std::string& channel,
                      const std::string& running_version, const unsigned char* public_key,
                      const handover_feed_options* options = nullptr) {
    Release release;
    release.status_ = app_dir.IsWide() && feed.IsWide()
                          ? handover_open_release_with_options_w(
                                app_dir.Wide(), feed.Wide(), app_id.c_str(), channel.c_str(),
                                running_version.c_str(), public_key, options, &release.release_)
                          : handover_open_release_with_options(
                                app_dir.Utf8(), feed.Utf8(), app_id.c_str(), channel.c_str(),
                                running_version.c_str(), public_key, options, &release.release_);
    return release;
  }

  explicit operator bool() const { return release_ != nullptr; }
  handover_status Status() const { return status_; }
  bool IsNewer() const { return handover_release_is_newer(release_) != 0; }
  bool IsHeldBack() const { return handover_release_is_held_back(release_) != 0; }
  std::string Version() const { return handover_release_version(release_); }
  std::string Notes() const { return handover_release_notes(release_); }
  handover_uint64 Bytes() const { return handover_release_bytes(release_); }
  handover_release* get() const { return release_; }

 private:
  handover_release* release_ = nullptr;
  handover_status status_ = HANDOVER_ERROR_ARGUMENT;
};

// A feed's settings at their defaults, to change before Release::Open.
inline handover_feed_options DefaultFeedOptions() {
  handover_feed_options options = HANDOVER_FEED_OPTIONS_INIT;
  return options;
}

// The commit's settings at their defaults, to change before Commit.
inline handover_commit_options DefaultCommitOptions() {
  handover_commit_options options = HANDOVER_COMMIT_OPTIONS_INIT;
  return options;
}

// What failed first (see handover_reason_step).
struct Reason {
  handover_step step = HANDOVER_STEP_NONE;
  int system_error = 0;
  std::string target;  // UTF-8; empty when the failure was no one file's
};

// The reason of the outcome that the last handover_finish on this thread
// reported.
inline Reason LastReason() {
  Reason reason;
  reason.step = handover_reason_step();
  reason.system_error = handover_reason_system_error();
  std::size_t needed = 0;
  handover_reason_target(nullptr, 0, &needed);
  std::string target(needed, '\0');
  if (needed > 1 && handover_reason_target(&target[0], target.size(), &needed) == HANDOVER_OK) {
    target.resize(needed - 1);
    reason.target = target;
  }
  return reason;
}

struct FinishResult {
  handover_status status = HANDOVER_OK;
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  int system_error = 0;  // handover_last_system_error() after the call
  Reason reason;         // after an outcome other than APPLIED
};

// handover_finish: call it at every start.
inline FinishResult Finish(const PathArgument& app_dir) {
  FinishResult result;
  result.status = app_dir.IsWide() ? handover_finish_w(app_dir.Wide(), &result.outcome)
                                   : handover_finish(app_dir.Utf8(), &result.outcome);
  result.system_error = handover_last_system_error();
  result.reason = LastReason();
  return result;
}

// handover_confirm: once the application has acted on what Finish reported.
inline handover_status Confirm(const PathArgument& app_dir) {
  return handover_confirm(app_dir.Utf8());
}

// The running executable's directory, with a separator at the end, as
// UTF-8 or as wide text; empty when the system does not say.
inline bool ReadExecutableDirectory(std::string* dir) {
  std::size_t needed = 0;
  handover_executable_directory(nullptr, 0, &needed);
  dir->assign(needed, '\0');
  if (needed == 0 ||
      handover_executable_directory(&(*dir)[0], dir->size(), &needed) != HANDOVER_OK) {
    dir->clear();
    return false;
  }
  dir->resize(needed - 1);
  return true;
}
inline bool ReadExecutableDirectory(std::wstring* dir) {
  std::size_t needed = 0;
  handover_executable_directory_w(nullptr, 0, &needed);
  dir->assign(needed, L'\0');
  if (needed == 0 ||
      handover_executable_directory_w(&(*dir)[0], dir->size(), &needed) != HANDOVER_OK) {
    dir->clear();
    return false;
  }
  dir->resize(needed - 1);
  return true;
}

inline std::string ExecutableDirectory() {
  std::string dir;
  ReadExecutableDirectory(&dir);
  return dir;
}

#ifdef HANDOVER_CLIENT_FILESYSTEM
// The same as a std::filesystem::path, read in the path's own form.
inline std::filesystem::path ExecutableDirectoryPath() {
  std::filesystem::path::string_type dir;
  ReadExecutableDirectory(&dir);
  return std::filesystem::path(std::move(dir));
}
#endif

// The library's version as it runs ("1.1.0", 1001000); HANDOVER_VERSION and
// HANDOVER_VERSION_NUMBER are those of the headers.
inline std::string Version() { return handover_version(); }
inline long VersionNumber() { return handover_version_number(); }

inline std::string StatusText(handover_status status) { return handover_status_text(status); }
inline std::string OutcomeText(handover_outcome outcome) { return handover_outcome_text(outcome); }
inline std::string StepText(handover_step step) { return handover_step_text(step); }
inline std::string LogLevelText(handover_log_level level) { return handover_log_level_text(level); }
// The system's text for an error code (see handover_system_error_text).
inline std::string SystemErrorText(int code) {
  std::size_t needed = 0;
  handover_system_error_text(code, nullptr, 0, &needed);
  std::string text(needed, '\0');
  if (needed == 0 ||
      handover_system_error_text(code, &text[0], text.size(), &needed) != HANDOVER_OK) {
    return std::string();
  }
  text.resize(needed - 1);
  return text;
}

}  // namespace client
}  // namespace handover

#endif  // HANDOVER_CLIENT_HPP_
