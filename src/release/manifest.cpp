// The manifest's text, read and written.
#include "release/manifest.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "contract/utf8.h"

namespace handover::release {
namespace {

// Counted in bytes of UTF-8 over the whole path, slashes included, not in characters.
constexpr std::size_t kMostPathBytes = 1024;
constexpr std::size_t kMostFiles = 1000000;
// More than any file system holds, and far from overflowing a sum.
constexpr std::uint64_t kMostFileSize = std::uint64_t{1} << 48;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number without a sign or leading zeros, at most `most`.
bool ParseNumber(std::string_view text, std::uint64_t most, std::uint64_t* value) {
  // Fifteen digits stay below 10^15, so `n` cannot overflow 64 bits below, and the comparison with
  // `most` can wait for the whole number. "0" is read, "007" is not: a number has one form only.
  if (text.empty() || text.size() > 15 || (text.size() > 1 && text[0] == '0')) return false;
  std::uint64_t n = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n > most) return false;
  *value = n;
  return true;
}

// Changes A to Z alone, whatever the locale, so the bytes of multi-byte characters pass through
// untouched.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

// A name that Windows keeps for a device, in any directory and with any
// extension ("nul.txt" is NUL too).
bool IsDeviceName(const std::string& name) {
  // The stem ends at the first dot, not the last, and then loses its trailing blanks: "NUL
  // .tar.gz" becomes "nul". A name without a dot is taken whole.
  std::string stem = AsciiLower(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  // One digit from 1 to 9 must follow, so "com1" is a device, while "com" and "com10" are ordinary
  // names.
  return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

bool ValidPathPart(const std::string& part) {
  // An empty part is what a leading, trailing or doubled slash leaves ("/a", "a/", "a//b"). With
  // "." and ".." refused as well, a path cannot climb out of the directory it is relative to.
  if (part.empty() || part == "." || part == "..") return false;
  // Windows drops trailing dots and blanks, so the name would be another.
  if (part.back() == '.' || part.back() == ' ') return false;
  for (char c : part) {
    const auto u = static_cast<unsigned char>(c);
    // The backslash and the colon matter most: Windows would read them as a separator and as a
    // drive or stream mark, so one part would become several. The comparison is unsigned because a
    // plain char may be negative for bytes from 0x80 up, which would then count as control
    // characters.
    if (u < 0x20 || u == 0x7f || std::string_view("\\:*?\"<>|").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return !IsDeviceName(part);
}

// The manifest's lines, each without its line feed; false when the text
// does not end in one, or holds a carriage return or a NUL.
bool SplitLines(const std::string& text, std::vector<std::string_view>* lines) {
  // The loop below depends on this final line feed: without one, `find` would give npos, `end + 1`
  // would wrap to 0 and nothing would ever be removed from `rest`.
  if (text.empty() || text.back() != '\n') return false;
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // The views point into `text`, so they are good only while it lives unchanged.
    lines->push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  for (std::string_view line : *lines) {
    if (line.find('\r') != std::string_view::npos || line.find('\0') != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Reads the lines in their one order.
class Reader {
 public:
  // Keeps a reference, not a copy: the lines, and the text under them, must outlive the reader.
  explicit Reader(const std::vector<std::string_view>& lines) : lines_(lines) {}

  // The value of the next line when it is "<key> <value>"; else false and
  // nothing is taken.
  bool Take(std::string_view key, std::string* value) {
    if (at_ >= lines_.size()) return false;
    std::string_view line = lines_[at_];
    // The length is tested first, so that `line[key.size()]` exists. The blank must follow the key
    // at once: "apple x" is no "app" line. "notes " with nothing after the blank is taken, with an
    // empty value.
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 ||
        line[key.size()] != ' ') {
      return false;
    }
    value->assign(line.substr(key.size() + 1));
    ++at_;
    return true;
  }
  // For lines without a value; the whole line must match, so even a trailing blank makes it fail.
  bool TakeLine(std::string_view whole) {
    if (at_ >= lines_.size() || lines_[at_] != whole) return false;
    ++at_;
    return true;
  }
  bool AtEnd() const { return at_ == lines_.size(); }
  // The number, from 1, of the next line to be read. After a Take that succeeded, the line just
  // taken is therefore Line() - 1.
  std::size_t Line() const { return at_ + 1; }

 private:
  const std::vector<std::string_view>& lines_;
  std::size_t at_ = 0;
};

// Always false, so that a parser can leave with `return Fail(...)`.
bool Fail(std::string* error, const std::string& what, std::size_t line) {
  *error = "line " + std::to_string(line) + ": " + what;
  return false;
}

bool ParseFileLine(const std::string& value, ReleaseFile* file) {
  // <64 hex digits> <size> <path>
  const std::size_t first = value.find(' ');
  // The first blank at 64 means exactly 64 digits, which FromHex turns into the 32 bytes of the
  // hash.
  if (first != 64) return false;
  const std::size_t second = value.find(' ', first + 1);
  if (second == std::string::npos) return false;
  std::uint64_t size = 0;
  if (!FromHex(value.substr(0, first), &file->sha256) ||
      !ParseNumber(std::string_view(value).substr(first + 1, second - first - 1), kMostFileSize,
                   &size)) {
    return false;
  }
  file->size = size;
  // The path is everything after the second blank, so it may hold blanks itself: "my file.txt"
  // needs no quoting. This is why the path comes last on the line.
  file->path = value.substr(second + 1);
  return ValidReleasePath(file->path);
}

bool ValidNotes(const std::string& line) {
  // A line that ValidUtf8 gives back changed was not valid as it stood; it is refused here, not
  // repaired.
  if (ValidUtf8(line) != line) return false;
  return std::none_of(line.begin(), line.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // A tab is the one control character that notes may hold. The unsigned value keeps bytes from
    // 0x80 up, parts of UTF-8 characters, from comparing as less than 0x20.
    return (u < 0x20 && c != '\t') || u == 0x7f;
  });
}

}  // namespace

bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  // The set has no slash and no blank, so a name is a single path part and a single word of a
  // manifest line.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
           c == '-';
  });
}

bool ValidVersion(const std::string& version) {
  std::size_t parts = 0;
  std::string_view rest(version);
  for (;;) {
    const std::size_t dot = rest.find('.');
    std::uint64_t n = 0;
    // ParseNumber refuses an empty part, which rules out "", "1..2" and "1.". The count goes up
    // only after a good number, and a fifth one fails.
    if (!ParseNumber(rest.substr(0, dot), 999999999, &n) || ++parts > 4) return false;
    if (dot == std::string_view::npos) return true;
    rest.remove_prefix(dot + 1);
  }
}

int CompareVersions(const std::string& a, const std::string& b) {
  std::string_view x(a), y(b);
  // Runs until both texts are used up, number by number, not as text: "1.2" against "1.10"
  // compares 2 with 10 and gives -1, while "1.2" against "1.2.0" gives 0.
  while (!x.empty() || !y.empty()) {
    auto next = [](std::string_view* rest) {
      const std::size_t dot = rest->find('.');
      std::uint64_t n = 0;
      // The result is not looked at: for a text already used up ParseNumber fails and `n` stays 0,
      // which is how a missing number counts as 0.
      ParseNumber(rest->substr(0, dot), 999999999, &n);
      rest->remove_prefix(dot == std::string_view::npos ? rest->size() : dot + 1);
      return n;
    };
    const std::uint64_t p = next(&x), q = next(&y);
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

bool ValidReleasePath(const std::string& path) {
  if (path.empty() || path.size() > kMostPathBytes || ValidUtf8(path) != path) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    // For the last part `slash` is npos, and `substr` cuts the huge length down to what is left.
    if (!ValidPathPart(path.substr(start, slash - start))) return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

namespace {
// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is taken to begin in March, so that a leap day is its last day and moves no other
  // month; January and February belong to the year before.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // The days before a month counted from March: 0 for March, 31 for April, 61 for May, then the
  // day itself from 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01: era 4, year 369 of it, day 306 of that year, `doe` 135080; 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

unsigned DaysInMonth(std::int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // `m` must be 1 to 12, as it indexes the table.
  return m == 2 && leap ? 29 : kDays[m - 1];
}
}  // namespace

bool ParseUtcTime(const std::string& text, std::int64_t* seconds) {
  // YYYY-MM-DDTHH:MM:SSZ
  static const char kShape[] = "dddd-dd-ddTdd:dd:ddZ";
  // The exact length, 20 characters without the closing NUL, lets the loop and `number` below
  // index without further checks.
  if (text.size() != sizeof kShape - 1) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (kShape[i] == 'd' ? !IsDigit(text[i]) : text[i] != kShape[i]) return false;
  }
  auto number = [&](std::size_t at, std::size_t length) {
    unsigned n = 0;
    for (std::size_t i = at; i < at + length; ++i)
      n = n * 10 + static_cast<unsigned>(text[i] - '0');
    return n;
  };
  const unsigned year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const unsigned hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  // The order matters: the month is checked before DaysInMonth indexes its table with it. The
  // first year, 1970, keeps the result from being negative, and a leap second (":60") is refused.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  *seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

std::string UtcTimeText(std::int64_t seconds) {
  // Within the years that ParseUtcTime reads.
  constexpr std::int64_t kLast = 253402300799;  // 9999-12-31T23:59:59Z
  // From here on nothing is negative, so the divisions, which cut towards zero, round down as the
  // calendar sums need.
  if (seconds < 0) seconds = 0;
  if (seconds > kLast) seconds = kLast;
  std::int64_t days = seconds / 86400;
  const std::int64_t rest = seconds % 86400;
  // The inverse of DaysFromCivil.
  days += 719468;
  const std::int64_t era = days / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out before dividing by 365, so that the last day of a leap year does not
  // run into the next. Day 135080 of an era gives (135080 - 92 + 3 - 0) / 365 = 369.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // The month counted from March as 0: day 306 gives 1532 / 153 = 10, which is January, and the
  // year below then goes up by one.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
  char text[96];
  snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
           static_cast<long long>(year), month, day, static_cast<long long>(rest / 3600),
           static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (char c : bytes) {
    // A negative char would shift to a negative index into the digits.
    const auto u = static_cast<unsigned char>(c);
    hex += kDigits[u >> 4];
    hex += kDigits[u & 15];
  }
  return hex;
}

bool FromHex(const std::string& hex, std::string* bytes) {
  if (hex.size() % 2 != 0) return false;
  std::string out;
  auto value = [](char c) {
    // Capital digits are refused, so that a hash or key has only one spelling.
    return IsDigit(c) ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = value(hex[i]), low = value(hex[i + 1]);
    // `*bytes` is written only after the whole text has been read, so a failure leaves it as it
    // was.
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
  }
  *bytes = out;
  return true;
}

std::string SignatureText(const std::string& signature) { return ToHex(signature) + "\n"; }

bool ParseSignature(const std::string& text, std::string* signature) {
  // 128 digits and the line feed make 129, so a signature without the line feed, or with a
  // carriage return before it, is refused.
  return text.size() == 129 && text.back() == '\n' && FromHex(text.substr(0, 128), signature);
}

// Asks for each kind of line in turn. An optional line that is missing is simply not taken, and
// one that is unknown or out of order stops the reading there and fails at the next required line,
// at the latest at "end". `*manifest` is set only on success.
bool ParseManifest(const std::string& text, Manifest* manifest, std::string* error) {
  // Comes before the split, so that an oversized text costs no list of lines.
  if (text.size() > kMostManifestBytes) return Fail(error, "the manifest is too large", 1);
  std::vector<std::string_view> lines;
  if (!SplitLines(text, &lines)) {
    return Fail(error, "not lines of text ended by line feeds alone", 1);
  }
  Reader in(lines);
  Manifest m;
  if (!in.TakeLine(kManifestHeader)) return Fail(error, "not a manifest of version 1", 1);
  std::string value;
  if (!in.Take("app", &m.app) || !ValidName(m.app)) return Fail(error, "app", in.Line());
  if (!in.Take("channel", &m.channel) || !ValidName(m.channel)) {
    return Fail(error, "channel", in.Line());
  }
  if (!in.Take("version", &m.version) || !ValidVersion(m.version)) {
    return Fail(error, "version", in.Line());
  }
  if (!in.Take("expires", &value) || !ParseUtcTime(value, &m.expires)) {
    return Fail(error, "expires", in.Line());
  }
  if (in.Take("rollout", &value)) {
    std::uint64_t percent = 0;
    // 100 is the line left out: a text of one form never gives it.
    if (!ParseNumber(value, 99, &percent)) return Fail(error, "rollout", in.Line() - 1);
    m.rollout = static_cast<int>(percent);
  }
  if (in.Take("next-key", &value)) {
    if (value.size() != 128 || !FromHex(value, &m.next_key)) {
      return Fail(error, "next-key", in.Line() - 1);
    }
  }
  // Tells the first line of notes from later ones even when it is empty: "notes " followed by
  // "notes a" must give "\na", which `m.notes.empty()` could not decide.
  bool first_note = true;
  while (in.Take("notes", &value)) {
    if (!ValidNotes(value)) return Fail(error, "notes", in.Line() - 1);
    if (!first_note) m.notes += '\n';
    m.notes += value;
    first_note = false;
    // Checked after each line, so the notes never grow past the limit by more than one line.
    if (m.notes.size() > kMostNotesBytes) return Fail(error, "notes too long", in.Line() - 1);
  }
  // One empty line of notes would be written as none: a text of one form
  // has no such line.
  if (!first_note && m.notes.empty()) return Fail(error, "notes", in.Line() - 1);
  std::string previous_key;
  std::uint64_t total = 0;
  while (in.Take("file", &value)) {
    ReleaseFile file;
    if (!ParseFileLine(value, &file)) return Fail(error, "file", in.Line() - 1);
    // Sorted, and no two names that a system without case would take for
    // one.
    const std::string key = AsciiLower(file.path);
    // Strictly rising in byte order, the order in which ManifestText sorts, so a set of files has
    // one text; an equal path fails here too.
    if (!m.files.empty() && file.path <= m.files.back().path) {
      return Fail(error, "files out of order, or given twice", in.Line() - 1);
    }
    if (key == previous_key || m.files.size() >= kMostFiles) {
      return Fail(error, "file given twice", in.Line() - 1);
    }
    previous_key = key;
    total += file.size;
    // Checked at each file: the sum was at most 2^48 before and one file adds at most 2^48, so
    // `total` cannot wrap.
    if (total > kMostFileSize) return Fail(error, "files too large", in.Line() - 1);
    m.files.push_back(std::move(file));
  }
  // Nothing may follow "end", not even an empty line.
  if (!in.TakeLine("end") || !in.AtEnd()) return Fail(error, "unknown line, or no end", in.Line());
  *manifest = std::move(m);
  return true;
}

std::string ManifestText(Manifest m) {
  // `m` is a copy, so the caller's files keep their order.
  std::sort(m.files.begin(), m.files.end(),
            [](const ReleaseFile& a, const ReleaseFile& b) { return a.path < b.path; });
  std::string text = std::string(kManifestHeader) + "\n";
  text += "app " + m.app + "\n";
  text += "channel " + m.channel + "\n";
  text += "version " + m.version + "\n";
  text += "expires " + UtcTimeText(m.expires) + "\n";
  // A full rollout is written as no line at all; ParseManifest starts from 100 and refuses
  // "rollout 100".
  if (m.rollout != 100) text += "rollout " + std::to_string(m.rollout) + "\n";
  if (!m.next_key.empty()) text += "next-key " + ToHex(m.next_key) + "\n";
  if (!m.notes.empty()) {
    std::string_view rest(m.notes);
    // Writes one line more than there are line feeds, so notes ending in one get an empty last
    // line, and "a\n" is read back as "a\n".
    for (;;) {
      const std::size_t end = rest.find('\n');
      text += "notes " + std::string(rest.substr(0, end)) + "\n";
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  for (const ReleaseFile& file : m.files) {
    text += "file " + ToHex(file.sha256) + " " + std::to_string(file.size) + " " + file.path + "\n";
  }
  text += "end\n";
  Manifest check;
  std::string error;
  // The fields are not checked while they are written; reading the result back does it. A rollout
  // of 120, for example, is written above and refused here.
  return ParseManifest(text, &check, &error) ? text : std::string();
}

}  // namespace handover::release
