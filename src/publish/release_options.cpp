// publish's options that become fields of the manifest.
#include "publish/release_options.h"

#include <cstdint>
#include <string>

#include "contract/utf8.h"
#include "release/manifest.h"

namespace handover::publish {
namespace {

// Turns the text of three options into checked values: an expiry in seconds, a rollout percentage
// and the release notes. Each parser writes its result only after its last check has passed, so on
// false the caller's value is untouched and `problem` holds the sentence to show. The two numeric
// options share SmallNumber, whose digit limit keeps the later arithmetic in range.
constexpr std::int64_t kDaySeconds = 24 * 60 * 60;

// A decimal number of at most `digits` digits.
bool SmallNumber(const std::string& text, std::size_t digits, std::int64_t* value) {
  // The digit limit also keeps std::stoll from throwing out_of_range; a sign or a blank fails the
  // digit test.
  if (text.empty() || text.size() > digits ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *value = std::stoll(text);
  return true;
}

}  // namespace

bool ParseExpiry(const std::string& value, std::int64_t now, std::int64_t* expires,
                 std::string* problem) {
  std::int64_t days = 0;
  std::int64_t at = 0;
  if (SmallNumber(value, 6, &days)) {
    // At most 999999 days, so the product stays below 86400000000.
    at = now + days * kDaySeconds;
  } else if (!release::ParseUtcTime(value, &at)) {
    *problem = "--expires " + value + ": neither a number of days nor a time YYYY-MM-DDTHH:MM:SSZ";
    return false;
  }
  // "0" gives `now` itself and is refused here.
  if (at <= now) {
    *problem = "--expires " + value + ": not in the future";
    return false;
  }
  if (at - now > kMostExpiryDays * kDaySeconds) {
    *problem =
        "--expires " + value + ": more than " + std::to_string(kMostExpiryDays) + " days ahead";
    return false;
  }
  *expires = at;
  return true;
}

bool ParseRollout(const std::string& value, int* rollout, std::string* problem) {
  std::int64_t percent = 0;
  if (!SmallNumber(value, 3, &percent) || percent > 100) {
    *problem = "--rollout " + value + ": a percentage from 0 to 100";
    return false;
  }
  *rollout = static_cast<int>(percent);
  return true;
}

bool NotesFromText(const std::string& text, std::string* notes, std::string* problem) {
  std::string lines = text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text;
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Only the CR of a CR LF pair is dropped; a lone CR stays and is refused below as a control
    // character.
    if (lines[i] == '\r' && i + 1 < lines.size() && lines[i + 1] == '\n') continue;
    out += lines[i];
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  if (ValidUtf8(out) != out) {
    *problem = "the notes are not UTF-8 text";
    return false;
  }
  for (char c : out) {
    // Where char is signed, UTF-8 bytes from 0x80 up would otherwise count as below 0x20.
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t' && c != '\n') || u == 0x7F) {
      *problem = "the notes hold a control character (only tabs and line breaks are allowed)";
      return false;
    }
  }
  if (out.size() > release::kMostNotesBytes) {
    *problem = "the notes are longer than " + std::to_string(release::kMostNotesBytes) + " bytes";
    return false;
  }
  *notes = out;
  return true;
}

}  // namespace handover::publish
