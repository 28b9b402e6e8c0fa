// The wide twins of the C interface: each converts its text to UTF-8 and
// calls the UTF-8 function, which does everything else. Text that does not
// convert is handed on as a null pointer, so that it is refused exactly as
// one is.
#include <cstring>
#include <string>

#include "contract/wide_text.h"
#include "handover/client.h"

namespace {

// The UTF-8 form of `text`, or null when there is none (or no text).
class Utf8Text {
 public:
  explicit Utf8Text(const wchar_t* text)
      : ok_(text != nullptr && handover::WideToUtf8(text, &utf8_)) {}
  const char* get() const { return ok_ ? utf8_.c_str() : nullptr; }

 private:
  std::string utf8_;
  bool ok_;
};

// Out of memory while converting: a failure like a full disk, as in the
// UTF-8 functions. A refused call is the one way from here to leave no
// stale system error behind.
handover_status OutOfMemory() {
  handover_stage_bytes(nullptr, nullptr, nullptr, 0);
  return HANDOVER_ERROR_IO;
}

}  // namespace

extern "C" {

handover_status handover_begin_w(const wchar_t* app_dir, handover_update** update) {
  try {
    const Utf8Text dir(app_dir);
    return handover_begin(dir.get(), update);
  } catch (...) {
    if (update != nullptr) *update = nullptr;
    return OutOfMemory();
  }
}

handover_status handover_stage_file_w(handover_update* update, const wchar_t* target,
                                      const wchar_t* source) {
  try {
    const Utf8Text to(target);
    const Utf8Text from(source);
    return handover_stage_file(update, to.get(), from.get());
  } catch (...) {
    return OutOfMemory();
  }
}

handover_status handover_stage_bytes_w(handover_update* update, const wchar_t* target,
                                       const void* data, size_t size) {
  try {
    const Utf8Text to(target);
    return handover_stage_bytes(update, to.get(), data, size);
  } catch (...) {
    return OutOfMemory();
  }
}

handover_status handover_commit_w(handover_update* update, const wchar_t* helper,
                                  const wchar_t* relaunch_name, unsigned timeout_ms) {
  try {
    const Utf8Text program(helper);
    const Utf8Text name(relaunch_name);
    return handover_commit(update, program.get(), name.get(), timeout_ms);
  } catch (...) {
    return OutOfMemory();
  }
}

handover_status handover_commit_with_options_w(handover_update* update, const wchar_t* helper,
                                               const wchar_t* relaunch_name,
                                               const handover_commit_options* options) {
  try {
    const Utf8Text program(helper);
    const Utf8Text name(relaunch_name);
    return handover_commit_with_options(update, program.get(), name.get(), options);
  } catch (...) {
    return OutOfMemory();
  }
}

handover_status handover_finish_w(const wchar_t* app_dir, handover_outcome* outcome) {
  try {
    const Utf8Text dir(app_dir);
    return handover_finish(dir.get(), outcome);
  } catch (...) {
    if (outcome != nullptr) *outcome = HANDOVER_NOTHING_PENDING;
    return OutOfMemory();
  }
}

// A UTF-8 text that a call writes into a buffer (buffer, size, needed), as
// wchar_t text in the caller's buffer, counted in wchar_t units.
handover_status WideBuffer(handover_status (*call)(char*, size_t, size_t*), wchar_t* buffer,
                           size_t size, size_t* needed) {
  size_t utf8_size = 0;
  handover_status status = call(nullptr, 0, &utf8_size);
  if (status != HANDOVER_ERROR_ARGUMENT) return status;  // nothing to tell
  std::string utf8(utf8_size, '\0');
  status = call(&utf8[0], utf8.size(), &utf8_size);
  if (status != HANDOVER_OK) return status;
  utf8.resize(utf8_size - 1);
  std::wstring wide;
  // Bytes that are no UTF-8 (a Linux directory) have no wide form.
  if (!handover::Utf8ToWide(utf8, &wide)) return HANDOVER_ERROR_IO;
  if (needed != nullptr) *needed = wide.size() + 1;
  if (buffer == nullptr || size < wide.size() + 1) return HANDOVER_ERROR_ARGUMENT;
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  return HANDOVER_OK;
}

handover_status handover_executable_directory_w(wchar_t* buffer, size_t size, size_t* needed) {
  try {
    return WideBuffer(handover_executable_directory, buffer, size, needed);
  } catch (...) {
    return OutOfMemory();
  }
}

handover_status handover_reason_target_w(wchar_t* buffer, size_t size, size_t* needed) {
  try {
    return WideBuffer(handover_reason_target, buffer, size, needed);
  } catch (...) {
    return OutOfMemory();
  }
}

handover_status handover_stage_removal_w(handover_update* update, const wchar_t* target) {
  try {
    const Utf8Text to(target);
    return handover_stage_removal(update, to.get());
  } catch (...) {
    return OutOfMemory();
  }
}

handover_status handover_confirm_w(const wchar_t* app_dir) {
  try {
    const Utf8Text dir(app_dir);
    return handover_confirm(dir.get());
  } catch (...) {
    return OutOfMemory();
  }
}

handover_status handover_open_release_w(const wchar_t* app_dir, const wchar_t* feed,
                                        const char* app_id, const char* channel,
                                        const char* running_version,
                                        const unsigned char* public_key,
                                        handover_release** release) {
  try {
    const Utf8Text dir(app_dir);
    const Utf8Text from(feed);
    return handover_open_release(dir.get(), from.get(), app_id, channel, running_version,
                                 public_key, release);
  } catch (...) {
    if (release != nullptr) *release = nullptr;
    return OutOfMemory();
  }
}

handover_status handover_open_release_with_options_w(const wchar_t* app_dir, const wchar_t* feed,
                                                     const char* app_id, const char* channel,
                                                     const char* running_version,
                                                     const unsigned char* public_key,
                                                     const handover_feed_options* options,
                                                     handover_release** release) {
  try {
    const Utf8Text dir(app_dir);
    const Utf8Text from(feed);
    return handover_open_release_with_options(dir.get(), from.get(), app_id, channel,
                                              running_version, public_key, options, release);
  } catch (...) {
    if (release != nullptr) *release = nullptr;
    return OutOfMemory();
  }
}

}  // extern "C"
