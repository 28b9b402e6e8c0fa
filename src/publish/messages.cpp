// Small pieces of the tool's messages.
#include "publish/messages.h"

#include <cstdint>
#include <string>

#include "os/os.h"

namespace handover::publish {

// Builds the wording that the tool's messages share: system errors on one line, byte counts and
// counted nouns. SystemReason blanks control characters before it trims, so that line breaks at
// the end go too.
std::string SystemReason(int code) {
  std::string text = code != 0 ? SystemErrorText(code) : std::string();
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  const std::size_t start = text.find_first_not_of(' ');
  text.erase(0, start == std::string::npos ? text.size() : start);
  return text.empty() ? "error " + std::to_string(code) : text;
}

std::string ByteCount(std::uint64_t bytes) {
  std::string digits = std::to_string(bytes);
  // Works from the right, so that no insertion shifts a later one: 1234567 becomes 1234,567 and
  // then 1,234,567.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits + (bytes == 1 ? " byte" : " bytes");
}

std::string Counted(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace handover::publish
