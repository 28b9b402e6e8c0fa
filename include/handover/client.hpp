// A thin C++ face of handover/client.h: an update that undoes its staging
// when it goes out of scope unhanded, and std::string paths. Throws
// nothing; every call reports the C interface's status.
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

// C++14 and later.
namespace handover {
namespace client {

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
  static Update Begin(const std::string& app_dir) {
    Update update;
    update.status_ = handover_begin(app_dir.c_str(), &update.update_);
    return update;
  }

  explicit operator bool() const { return update_ != nullptr; }
  // The status of the last call on this update.
  handover_status Status() const { return status_; }

  handover_status StageFile(const std::string& target, const std::string& source) {
    return status_ = handover_stage_file(update_, target.c_str(), source.c_str());
  }
  handover_status StageBytes(const std::string& target, const void* data, std::size_t size) {
    return status_ = handover_stage_bytes(update_, target.c_str(), data, size);
  }
  handover_status StageBytes(const std::string& target, const std::string& bytes) {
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
  handover_status Commit(const std::string& helper, const std::string& relaunch_name,
                         unsigned timeout_ms) {
    return status_ = handover_commit(update_, helper.c_str(), relaunch_name.c_str(), timeout_ms);
  }
  // Releases the update now; it undoes the staging unless it was handed over.
  void Abort() { handover_abort(std::exchange(update_, nullptr)); }

 private:
  handover_update* update_ = nullptr;
  handover_status status_ = HANDOVER_ERROR_ARGUMENT;
};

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
inline FinishResult Finish(const std::string& app_dir) {
  FinishResult result;
  result.status = handover_finish(app_dir.c_str(), &result.outcome);
  result.system_error = handover_last_system_error();
  result.reason = LastReason();
  return result;
}

// handover_confirm: once the application has acted on what Finish reported.
inline handover_status Confirm(const std::string& app_dir) {
  return handover_confirm(app_dir.c_str());
}

// The running executable's directory, with a separator at the end; empty
// when the system does not say.
inline std::string ExecutableDirectory() {
  std::size_t needed = 0;
  handover_executable_directory(nullptr, 0, &needed);
  std::string dir(needed, '\0');
  if (needed == 0 || handover_executable_directory(&dir[0], dir.size(), &needed) != HANDOVER_OK) {
    return std::string();
  }
  dir.resize(needed - 1);
  return dir;
}

inline std::string StatusText(handover_status status) { return handover_status_text(status); }
inline std::string OutcomeText(handover_outcome outcome) { return handover_outcome_text(outcome); }
inline std::string StepText(handover_step step) { return handover_step_text(step); }

}  // namespace client
}  // namespace handover

#endif  // HANDOVER_CLIENT_HPP_
