// The C interface: checks its arguments, runs the step, and keeps the
// system's error code of the last failure for handover_last_system_error.
#include <cstring>
#include <new>
#include <string>

#include "client/update_state.h"
#include "handover/client.h"
#include "os/os.h"

// Puts a flat C interface over the update steps. handover_begin makes the handle, the staging
// calls fill the state inside it, handover_commit passes that state on, and handover_abort frees
// it. The functions that return handover_status run their bodies inside Safely and end in Report
// or Refuse, so each of them also sets the calling thread's error code. handover_finish takes the
// directory instead of a handle, so it needs no update begun in the same process.
struct handover_update {
  handover::client_lib::UpdateState state;
};

namespace {

using handover::client_lib::Result;

// One per thread: the code has to be read on the thread whose call failed, and calls on other
// threads do not disturb it.
thread_local int g_last_system_error = 0;

// A success clears the code, so an old failure cannot be taken for a new one: after a failure with
// code 5, the next success leaves 0.
handover_status Report(const Result& result) {
  g_last_system_error = result.status == HANDOVER_OK ? 0 : result.system_error;
  return result.status;
}

handover_status Refuse() { return Report({HANDOVER_ERROR_ARGUMENT, 0}); }

// No exception crosses the C interface: running out of memory is a failure
// like a full disk.
template <typename Body>
handover_status Safely(Body body) {
  try {
    return body();
  } catch (...) {
    return Report({HANDOVER_ERROR_IO, 0});
  }
}

}  // namespace

extern "C" {

handover_status handover_begin(const char* app_dir, handover_update** update) {
  return Safely([&]() -> handover_status {
    // Checked before the write through it below. Clearing the handle there means that a later
    // failure leaves the caller with null, which handover_abort accepts.
    if (update == nullptr) return Refuse();
    *update = nullptr;
    const std::string dir = handover::client_lib::NormalizedAppDir(app_dir);
    if (dir.empty()) return Refuse();
    Result begun = handover::client_lib::BeginUpdate(dir);
    if (begun.status != HANDOVER_OK) return Report(begun);
    handover_update* made = new (std::nothrow) handover_update;
    if (made == nullptr) return Report({HANDOVER_ERROR_IO, 0});
    made->state.app_dir = dir;
    *update = made;
    return Report({});
  });
}

handover_status handover_stage_file(handover_update* update, const char* target,
                                    const char* source) {
  return Safely([&]() -> handover_status {
    if (update == nullptr || target == nullptr || source == nullptr) return Refuse();
    const std::string from = source;
    // A relative path would depend on the process's current directory.
    if (!handover::IsAbsolutePath(from)) return Refuse();
    return Report(handover::client_lib::StageEntry(&update->state, target, &from, nullptr, 0));
  });
}

handover_status handover_stage_bytes(handover_update* update, const char* target, const void* data,
                                     size_t size) {
  return Safely([&]() -> handover_status {
    if (update == nullptr || target == nullptr || (data == nullptr && size != 0)) return Refuse();
    static const char kNothing = 0;
    return Report(handover::client_lib::StageEntry(&update->state, target, nullptr,
                                                   data != nullptr ? data : &kNothing, size));
  });
}

handover_status handover_commit(handover_update* update, const char* helper,
                                const char* relaunch_name, unsigned timeout_ms) {
  return Safely([&]() -> handover_status {
    if (update == nullptr || helper == nullptr || relaunch_name == nullptr) return Refuse();
    return Report(
        handover::client_lib::CommitUpdate(&update->state, helper, relaunch_name, timeout_ms));
  });
}

void handover_abort(handover_update* update) {
  try {
    if (update == nullptr) return;
    // After a hand-over only the handle is freed; the staged files and the journal stay as they
    // are.
    if (!update->state.handed_over) {
      // The journal goes only when everything else went: else finishing
      // takes out the rest at the next start.
      int ignored = 0;
      if (handover::client_lib::UndoStaging(update->state.entries,
                                            update->state.created_directories, &ignored)) {
        handover::client_lib::RemoveJournal(update->state.app_dir, &ignored);
      }
    }
    delete update;
  } catch (...) {
    // The delete above is the last step of the try block, so an exception from the undoing comes
    // before it and the handle is freed once.
    delete update;
  }
}

handover_status handover_finish(const char* app_dir, handover_outcome* outcome) {
  return Safely([&]() -> handover_status {
    // The outcome is set before the directory is checked, so a refused directory still leaves a
    // defined value.
    if (outcome == nullptr) return Refuse();
    *outcome = HANDOVER_NOTHING_PENDING;
    const std::string dir = handover::client_lib::NormalizedAppDir(app_dir);
    if (dir.empty()) return Refuse();
    return Report(handover::client_lib::FinishUpdate(dir, outcome));
  });
}

int handover_last_system_error(void) { return g_last_system_error; }

const char* handover_status_text(handover_status status) {
  switch (status) {
    case HANDOVER_OK:
      return "HANDOVER_OK";
    case HANDOVER_ERROR_ARGUMENT:
      return "HANDOVER_ERROR_ARGUMENT";
    case HANDOVER_ERROR_IO:
      return "HANDOVER_ERROR_IO";
    case HANDOVER_ERROR_BUSY:
      return "HANDOVER_ERROR_BUSY";
    case HANDOVER_ERROR_START:
      return "HANDOVER_ERROR_START";
    case HANDOVER_ERROR_TIMEOUT:
      return "HANDOVER_ERROR_TIMEOUT";
  }
  // Reached for a number outside the enumeration, which a C caller can pass.
  return "HANDOVER_STATUS_UNKNOWN";
}

const char* handover_outcome_text(handover_outcome outcome) {
  switch (outcome) {
    case HANDOVER_NOTHING_PENDING:
      return "HANDOVER_NOTHING_PENDING";
    case HANDOVER_APPLIED:
      return "HANDOVER_APPLIED";
    case HANDOVER_ROLLED_BACK:
      return "HANDOVER_ROLLED_BACK";
    case HANDOVER_RECOVERED:
      return "HANDOVER_RECOVERED";
    case HANDOVER_NOT_STARTED:
      return "HANDOVER_NOT_STARTED";
  }
  return "HANDOVER_OUTCOME_UNKNOWN";
}

const char* handover_version(void) { return HANDOVER_CLIENT_VERSION; }

handover_status handover_executable_directory(char* buffer, size_t size, size_t* needed) {
  return Safely([&]() -> handover_status {
    int error = 0;
    std::string path = handover::OwnModulePath(&error);
    const std::string separators = std::string(handover::PathSeparators()) + "/";
    const std::size_t cut = path.find_last_of(separators);
    if (path.empty() || cut == std::string::npos) return Report({HANDOVER_ERROR_IO, error});
    // Keeps the separator: "C:\app\x.exe" is cut at 6 and becomes the 7 characters "C:\app\", so
    // needed is 8 with the terminator.
    path.resize(cut + 1);
    if (needed != nullptr) *needed = path.size() + 1;
    if (buffer == nullptr || size < path.size() + 1) return Refuse();
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return Report({});
  });
}

}  // extern "C"
