// The settings of a feed on the web, read from the struct that starts
// with its size as the commit's settings are; and when to check again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

#include "client/release_fetch.h"
#include "client/sized_options.h"
#include "contract/wide_text.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover::client::detail {
namespace {

// Where each setting after the size ends, in order.
constexpr std::size_t kSettingEnds[] = {
    offsetof(handover_feed_options, allow_plain_http) + sizeof(int),
    offsetof(handover_feed_options, ca_file) + sizeof(const char*),
    offsetof(handover_feed_options, ca_file_w) + sizeof(const wchar_t*),
    offsetof(handover_feed_options, min_rate) + sizeof(unsigned),
    offsetof(handover_feed_options, min_rate_seconds) + sizeof(unsigned),
    offsetof(handover_feed_options, connect_timeout_seconds) + sizeof(unsigned),
    offsetof(handover_feed_options, max_redirects) + sizeof(unsigned),
};

bool UsableFeedOptionsSize(std::size_t size) {
  return UsableSizeOf<handover_feed_options>(size, kSettingEnds);
}

}  // namespace

bool ReadFeedOptions(const handover_feed_options* options, FeedAccess* access) {
  *access = FeedAccess();
  if (options == nullptr) return true;
  const std::size_t size = options->size;
  if (!UsableFeedOptionsSize(size)) return false;
  // Starts from the defaults, so that a setting the copy leaves alone still has a defined value.
  handover_feed_options known = HANDOVER_FEED_OPTIONS_INIT;
  if (!TakeGivenOptions(options, size, &known)) return false;
  // The CA file may be named once, narrow or wide; both at once is refused rather than one chosen
  // silently.
  if (known.ca_file != nullptr && known.ca_file_w != nullptr) return false;
  if (known.ca_file != nullptr) access->ca_file = known.ca_file;
  if (known.ca_file_w != nullptr && !WideToUtf8(known.ca_file_w, &access->ca_file)) return false;
  // A null pointer means no CA file, but a path that was given must be absolute, so an empty one
  // is refused. `access` may already hold the path by now: its contents count only when the result
  // is true.
  if ((known.ca_file != nullptr || known.ca_file_w != nullptr) &&
      (access->ca_file.empty() || !IsAbsolutePath(access->ca_file))) {
    return false;
  }
  access->allow_plain_http = known.allow_plain_http != 0;
  access->min_rate = known.min_rate;
  access->min_rate_seconds = known.min_rate_seconds;
  access->connect_timeout_seconds = known.connect_timeout_seconds;
  access->max_redirects = known.max_redirects;
  return true;
}

}  // namespace handover::client::detail

extern "C" handover_status handover_feed_options_init(handover_feed_options* options, size_t size) {
  namespace detail = handover::client::detail;
  if (options == nullptr || !detail::UsableFeedOptionsSize(size)) return HANDOVER_ERROR_ARGUMENT;
  const handover_feed_options defaults = HANDOVER_FEED_OPTIONS_INIT;
  // The caller's struct may be longer than the one known here: the zeros cover its tail, and the
  // copy below stops at the shorter size.
  std::memset(options, 0, size);
  std::memcpy(options, &defaults, size < sizeof defaults ? size : sizeof defaults);
  // After the copy, which overwrote this member too.
  options->size = size;
  return HANDOVER_OK;
}

extern "C" handover_uint64 handover_next_check_time(handover_uint64 now,
                                                    unsigned interval_seconds) {
  const std::uint64_t interval =
      interval_seconds != 0 ? interval_seconds : HANDOVER_DEFAULT_CHECK_INTERVAL;
  // The check falls three to five quarters of the interval from now. For 3600 seconds the quarter
  // is 900 and the jitter 0 to 1800, so it comes 2700 to 4500 seconds later. Below 4 seconds both
  // are 0.
  const std::uint64_t quarter = interval / 4;
  std::uint64_t jitter = 0;
  try {
    std::random_device random;
    jitter = std::uniform_int_distribution<std::uint64_t>(0, 2 * quarter)(random);
  } catch (...) {
    // No source of randomness: by the clock, which still differs between
    // installations that started apart.
    jitter = now % (2 * quarter + 1);
  }
  const std::uint64_t next = now + interval - quarter + jitter;
  // A sum past 64 bits wraps below `now` and is held at the maximum: UINT64_MAX with an interval
  // of 3 would give 2.
  return next < now ? UINT64_MAX : next;
}
