// The key files' text.
#include "publish/keys.h"

#include <cctype>
#include <string>

#include "os/os.h"
#include "release/manifest.h"

namespace handover::publish {
namespace {

// Converts keys between raw bytes and text. A private key is X, Y and d in a row, and its first
// part is the public key, which is why PublicKeyOf merely cuts it. The private key file is read
// strictly, as a header and one line of hex, while ParsePublicKeyText takes three forms and picks
// one by what the text holds. The parsers set their output only on success.
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trimmed(const std::string& text) {
  std::size_t start = 0, end = text.size();
  while (start < end && IsBlank(text[start])) ++start;
  while (end > start && IsBlank(text[end - 1])) --end;
  return text.substr(start, end - start);
}

// Drops a carriage return only right before a line feed; one that stands elsewhere stays in the
// text.
std::string WithoutCarriageReturns(const std::string& text) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  return lines;
}

// `size` is in bytes, so a public key of 64 needs 128 digits. Lowercasing first lets digits of
// either case through.
bool KeyFromHex(const std::string& hex, std::size_t size, std::string* key) {
  std::string lower;
  for (char c : hex) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string bytes;
  if (hex.size() != 2 * size || !release::FromHex(lower, &bytes)) return false;
  *key = bytes;
  return true;
}

// The bytes of the C array: every "0x" followed by two hex digits.
bool KeyFromInitializer(const std::string& text, std::string* key) {
  std::string hex;
  for (std::size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2)) {
    // The length is tested first, so that the two digits are read within the text. A "0x" without
    // two hex digits after it is passed over, not refused.
    if (at + 4 > text.size() || !IsHexDigit(text[at + 2]) || !IsHexDigit(text[at + 3])) continue;
    // A longer number such as 0x1234 refuses the whole text, instead of being read as the byte
    // 0x12.
    if (at + 4 < text.size() && std::isalnum(static_cast<unsigned char>(text[at + 4]))) {
      return false;
    }
    hex += text.substr(at + 2, 2);
  }
  // The X and Y digits in the initializer's comment have no "0x" before them, so they do not add
  // to the 64 bytes required here.
  return KeyFromHex(hex, kP256PublicKeySize, key);
}

}  // namespace

std::string PrivateKeyText(const std::string& private_key) {
  return std::string(kPrivateKeyHeader) + "\n" + release::ToHex(private_key) + "\n";
}

bool ParsePrivateKeyText(const std::string& text, std::string* private_key) {
  const std::string lines = WithoutCarriageReturns(text);
  const std::string header = std::string(kPrivateKeyHeader) + "\n";
  // A text shorter than the header compares unequal, so the substr below starts within the text.
  if (lines.compare(0, header.size(), header) != 0) return false;
  std::string hex = lines.substr(header.size());
  // The last line feed is required, which also tells a file that was cut off at its end.
  if (hex.empty() || hex.back() != '\n') return false;
  hex.pop_back();
  std::string key;
  if (!release::FromHex(hex, &key) || key.size() != kP256PrivateKeySize) return false;
  *private_key = key;
  return true;
}

std::string PublicKeyOf(const std::string& private_key) {
  return private_key.substr(0, kP256PublicKeySize);
}

std::string PublicKeyInitializer(const std::string& public_key) {
  static const char kDigits[] = "0123456789abcdef";
  // As clang-format leaves it: 16 bytes a line, X and Y apart in the comment.
  const std::string hex = release::ToHex(public_key);
  std::string text =
      "/* The public key that checks the releases' signatures (made by handover-publish\n"
      "   keygen), for handover_open_release. X and Y in hex:\n   " +
      hex.substr(0, hex.size() / 2) + "\n   " + hex.substr(hex.size() / 2) + " */\n" +
      "static const unsigned char kReleaseKey[HANDOVER_PUBLIC_KEY_SIZE] = {";
  for (std::size_t i = 0; i < public_key.size(); ++i) {
    const auto byte = static_cast<unsigned char>(public_key[i]);
    // Bytes 0, 16, 32 and 48 each start a new line.
    text += i % 16 == 0 ? "\n    " : " ";
    text += "0x";
    // The high half comes first: 0xA7 gives digit 10, "a", then digit 7.
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
    if (i + 1 < public_key.size()) text += ",";
  }
  return text + "};\n";
}

bool ParsePublicKeyText(const std::string& text, std::string* public_key) {
  std::string private_key;
  if (ParsePrivateKeyText(text, &private_key)) {
    *public_key = PublicKeyOf(private_key);
    return true;
  }
  // Plain hex cannot contain an "x", so "0x" settles the form; there is no second try as plain hex
  // when the array does not parse.
  if (text.find("0x") != std::string::npos) return KeyFromInitializer(text, public_key);
  return KeyFromHex(Trimmed(text), kP256PublicKeySize, public_key);
}

}  // namespace handover::publish
