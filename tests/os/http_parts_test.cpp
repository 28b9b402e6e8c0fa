// What both HTTP backends read and decide alike: addresses, redirects'
// targets and checks, and the response headers kept.
#include "os/http_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace handover {
namespace {

TEST(HttpPartsTest, AddressesAndRedirectsByScheme) {
  struct Case {
    std::string url;
    bool allow_plain;
    HttpFailure address;
    HttpFailure redirect_from_secure;
  };
  const std::vector<Case> cases = {
      {"https://a.example/x", false, HttpFailure::kNone, HttpFailure::kNone},
      {"HTTPS://a.example/x", false, HttpFailure::kNone, HttpFailure::kNone},
      {"http://a.example/x", false, HttpFailure::kPlainRefused, HttpFailure::kInsecureRedirect},
      {"http://a.example/x", true, HttpFailure::kNone, HttpFailure::kInsecureRedirect},
      {"ftp://a.example/x", true, HttpFailure::kBadAddress, HttpFailure::kInsecureRedirect},
      {"file:///etc/passwd", true, HttpFailure::kBadAddress, HttpFailure::kInsecureRedirect},
      {"https:///x", false, HttpFailure::kBadAddress, HttpFailure::kInsecureRedirect},
      {"https://a.example/a b", false, HttpFailure::kBadAddress, HttpFailure::kInsecureRedirect},
      {"https://a.example/\r\nX: y", false, HttpFailure::kBadAddress,
       HttpFailure::kInsecureRedirect},
  };
  for (const Case& c : cases) {
    bool secure = false;
    EXPECT_EQ(CheckHttpAddress(c.url, c.allow_plain, &secure), c.address) << c.url;
    EXPECT_EQ(CheckRedirect(true, c.url, c.allow_plain), c.redirect_from_secure) << c.url;
  }
  // From plain, to plain: as the request allows.
  EXPECT_EQ(CheckRedirect(false, "http://b.example/", true), HttpFailure::kNone);
  // Moving from plain to secure is accepted as well.
  EXPECT_EQ(CheckRedirect(false, "https://b.example/", true), HttpFailure::kNone);
}

TEST(HttpPartsTest, ALocationResolvedAgainstTheAddress) {
  // The port, path and query each matter: "/other/y" keeps port 8443, "y.release" replaces only
  // "stable.release" and drops the query, and "//b.example/y" takes nothing but the scheme. Blanks
  // around a location are trimmed, and an empty one stays empty.
  const std::string base = "https://a.example:8443/feed/stable.release?x=1";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://b.example/y", "https://b.example/y"},
      {"//b.example/y", "https://b.example/y"},
      {"/other/y", "https://a.example:8443/other/y"},
      {"y.release", "https://a.example:8443/feed/y.release"},
      {"  y  ", "https://a.example:8443/feed/y"},
      {"ftp://b.example/y", "ftp://b.example/y"},
      {"", ""},
  };
  for (const auto& [location, resolved] : cases) {
    EXPECT_EQ(ResolveLocation(base, location), resolved) << location;
  }
  // The base has no path here, so a slash has to be put between host and name.
  EXPECT_EQ(ResolveLocation("http://a.example", "y"), "http://a.example/y");
}

TEST(HttpPartsTest, HeadersKeptAndAStatusLineStartsAnew) {
  HttpResponse response;
  // Two responses in a row, as after a redirect: the second status line must clear the "old" tag.
  // Header names match in any case, and the tag keeps its quotes but loses the blanks around it.
  for (const char* line :
       {"HTTP/1.1 302 Found", "ETag: \"old\"", "HTTP/1.1 206 Partial Content", "etag:  \"abc-1\" ",
        "Last-Modified: Mon, 21 Dec 2026 10:00:00 GMT", "Content-Length: 100",
        "Content-Range: bytes 200-299/300", "X-Other: 1"}) {
    NoteHttpHeaderLine(line, &response);
  }
  EXPECT_EQ(response.status, 206);
  EXPECT_EQ(response.etag, "\"abc-1\"");
  EXPECT_EQ(response.last_modified, "Mon, 21 Dec 2026 10:00:00 GMT");
  EXPECT_TRUE(response.has_length);
  EXPECT_EQ(response.length, 100u);
  // The start is the first number of "bytes 200-299/300".
  EXPECT_EQ(response.range_start, 200u);
  // This status line has neither a minor version nor a reason phrase, and still clears the tag
  // kept before.
  NoteHttpHeaderLine("HTTP/2 200", &response);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.etag, "");
  // This is 2 to the power of 64, one more than 64 bits can hold; it must count as no length
  // rather than wrap to 0.
  NoteHttpHeaderLine("Content-Length: 18446744073709551616", &response);
  EXPECT_FALSE(response.has_length);
  NoteHttpHeaderLine("Content-Length: -1", &response);
  EXPECT_FALSE(response.has_length);
}

}  // namespace
}  // namespace handover
