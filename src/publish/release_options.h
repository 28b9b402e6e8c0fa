// The values of publish's options that become fields of the manifest.
#ifndef HANDOVER_PUBLISH_RELEASE_OPTIONS_H_
#define HANDOVER_PUBLISH_RELEASE_OPTIONS_H_

#include <cstdint>
#include <string>

namespace handover::publish {

// Without --expires a release is accepted this long.
inline constexpr std::int64_t kDefaultExpiryDays = 90;
// And with it at most this long (about ten years): a feed frozen by an
// attacker stops working at the expiry, so it must come some day.
inline constexpr std::int64_t kMostExpiryDays = 3653;

// --expires: a number of days from `now`, or a time "YYYY-MM-DDTHH:MM:SSZ"
// after `now` and within kMostExpiryDays of it.
bool ParseExpiry(const std::string& value, std::int64_t now, std::int64_t* expires,
                 std::string* problem);

// --rollout: a percentage, 0 to 100.
bool ParseRollout(const std::string& value, int* rollout, std::string* problem);

// A notes file's text as the manifest's notes: UTF-8 (a byte-order mark
// dropped), lines ended by LF or CR LF, the line breaks at its end
// dropped; no control character but a tab, and at most
// release::kMostNotesBytes. Empty text is no notes.
bool NotesFromText(const std::string& text, std::string* notes, std::string* problem);

}  // namespace handover::publish

#endif  // HANDOVER_PUBLISH_RELEASE_OPTIONS_H_
