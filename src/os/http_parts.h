// What both HTTP backends read and decide the same way: an address's
// scheme, a header's number, a redirect's target. Plain C++.
#ifndef HANDOVER_OS_HTTP_PARTS_H_
#define HANDOVER_OS_HTTP_PARTS_H_

#include <cstdint>
#include <string>

#include "os/os.h"

namespace handover {

// kNone for an https:// address, or an http:// one that `allow_plain_http`
// lets through; `secure` tells which. kPlainRefused or kBadAddress else.
HttpFailure CheckHttpAddress(const std::string& url, bool allow_plain_http, bool* secure);

// A redirect from `from` (secure or not) to `to`: kNone when it may be
// followed, kInsecureRedirect for one from https:// to anything else, or to
// http:// that the request does not allow, or to another scheme.
HttpFailure CheckRedirect(bool from_secure, const std::string& to, bool allow_plain_http);

// The absolute address a Location header gives, relative to `base` (an
// absolute http:// or https:// address): absolute, "//host/...",
// "/path" or a path relative to the base's directory. Empty when it names
// nothing.
std::string ResolveLocation(const std::string& base, const std::string& location);

// A decimal number of the whole text (blanks around it allowed); false
// for anything else or one above 2^64-1.
bool ParseHttpNumber(const std::string& text, std::uint64_t* value);

// The first byte of a Content-Range ("bytes 100-199/200").
bool ParseContentRangeStart(const std::string& value, std::uint64_t* start);

// Notes a response header (one "Name: value" line, its line end gone)
// in `response`: a status line ("HTTP/1.1 200 OK") starts a new response,
// as after a redirect; ETag, Last-Modified, Content-Length and
// Content-Range are kept.
void NoteHttpHeaderLine(const std::string& line, HttpResponse* response);

}  // namespace handover

#endif  // HANDOVER_OS_HTTP_PARTS_H_
