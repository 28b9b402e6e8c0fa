/*
 * Checks addresses, resolves redirects and reads response headers without touching the network.
 * CheckRedirect puts its target through the same test as a first address, CheckHttpAddress, which
 * takes absolute addresses, so a relative Location has to go through ResolveLocation first. Header
 * lines go one at a time through NoteHttpHeaderLine, which gathers them in a single HttpResponse.
 * Header names and schemes are compared without regard to ASCII case.
 */
#include "os/http_parts.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace handover {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Lowers `text` alone, so `prefix` must be given in lower case.
bool StartsWith(const std::string& text, const char* prefix) {
  return Lower(text.substr(0, std::char_traits<char>::length(prefix))) == prefix;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The scheme, host and port of an absolute address ("https://a:1").
std::string Origin(const std::string& url) {
  const auto host = url.find("//");
  if (host == std::string::npos) return url;
  const auto path = url.find_first_of("/?#", host + 2);
  return path == std::string::npos ? url : url.substr(0, path);
}

}  // namespace

HttpFailure CheckHttpAddress(const std::string& url, bool allow_plain_http, bool* secure) {
  *secure = StartsWith(url, "https://");
  const bool plain = StartsWith(url, "http://");
  if (!*secure && !plain) return HttpFailure::kBadAddress;
  const std::string host = url.substr(*secure ? 8 : 7);
  // A host, and nothing in the address that a request line cannot carry.
  if (host.empty() || host[0] == '/' || host[0] == '?' || host[0] == '#') {
    return HttpFailure::kBadAddress;
  }
  for (unsigned char c : url) {
    if (c <= ' ' || c >= 0x7F) return HttpFailure::kBadAddress;
  }
  if (plain && !allow_plain_http) return HttpFailure::kPlainRefused;
  return HttpFailure::kNone;
}

HttpFailure CheckRedirect(bool from_secure, const std::string& to, bool allow_plain_http) {
  bool secure = false;
  const HttpFailure failure = CheckHttpAddress(to, allow_plain_http, &secure);
  // A malformed target or one with another scheme counts as an insecure redirect; an empty one
  // stays kBadAddress.
  if (failure == HttpFailure::kBadAddress && !to.empty()) return HttpFailure::kInsecureRedirect;
  if (failure != HttpFailure::kNone) {
    return failure == HttpFailure::kPlainRefused ? HttpFailure::kInsecureRedirect : failure;
  }
  return from_secure && !secure ? HttpFailure::kInsecureRedirect : HttpFailure::kNone;
}

std::string ResolveLocation(const std::string& base, const std::string& location) {
  const std::string to = Trimmed(location);
  if (to.empty()) return std::string();
  if (StartsWith(to, "http://") || StartsWith(to, "https://")) return to;
  const auto colon = to.find(':');
  const auto slash = to.find('/');
  // Another scheme ("ftp:...", "file:..."): as it is, for the check to refuse.
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return to;
  std::string resolved;
  if (to.rfind("//", 0) == 0) {
    resolved.assign(base, 0, base.find("//"));
  } else {
    resolved = Origin(base);
    if (to[0] != '/') {
      std::string directory = base.substr(resolved.size());
      // Without a query or fragment the search gives npos, on which erase would throw; min turns
      // it into the length, which erases nothing.
      directory.erase(std::min(directory.find_first_of("?#"), directory.size()));
      const auto last = directory.rfind('/');
      directory.erase(last == std::string::npos ? 0 : last + 1);
      resolved.append(directory.empty() ? std::string("/") : directory);
    }
  }
  resolved.append(to);
  return resolved;
}

bool ParseHttpNumber(const std::string& text, std::uint64_t* value) {
  const std::string digits = Trimmed(text);
  if (digits.empty()) return false;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    const unsigned d = static_cast<unsigned>(c - '0');
    // Tested before the multiplication, which would wrap: after 1844674407370955161 a last digit 5
    // still fits, a 6 is refused.
    if (n > (UINT64_MAX - d) / 10) return false;
    n = n * 10 + d;
  }
  *value = n;
  return true;
}

bool ParseContentRangeStart(const std::string& value, std::uint64_t* start) {
  const std::string text = Trimmed(value);
  if (!StartsWith(text, "bytes ")) return false;
  const auto dash = text.find('-');
  if (dash == std::string::npos) return false;
  return ParseHttpNumber(text.substr(6, dash - 6), start);
}

void NoteHttpHeaderLine(const std::string& line, HttpResponse* response) {
  if (StartsWith(line, "http/")) {
    // Starting from a fresh response drops the earlier headers, so a redirect's ETag or length
    // cannot pass for the final answer's; an unreadable status leaves 0.
    HttpResponse fresh;
    const auto space = line.find(' ');
    std::uint64_t status = 0;
    if (space != std::string::npos && ParseHttpNumber(line.substr(space + 1, 3), &status) &&
        status < 1000) {
      fresh.status = static_cast<int>(status);
    }
    *response = fresh;
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string::npos) return;
  const std::string name = Lower(Trimmed(line.substr(0, colon)));
  const std::string value = Trimmed(line.substr(colon + 1));
  if (name == "etag") {
    response->etag = value;
  } else if (name == "last-modified") {
    response->last_modified = value;
  } else if (name == "content-length") {
    response->has_length = ParseHttpNumber(value, &response->length);
  } else if (name == "content-range") {
    ParseContentRangeStart(value, &response->range_start);
  }
}

}  // namespace handover
