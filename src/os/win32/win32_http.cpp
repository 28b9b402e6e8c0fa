// HTTP GET through WinHTTP: the system's proxies and its TLS with the
// system's certificate store. Redirects are followed here, one request at
// a time, so that each is counted and checked as libcurl checks them.
#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <string>

#include "os/http_parts.h"
#include "os/win32/win32_backend.h"

namespace handover {
namespace {

// Sole owner of one WinHTTP handle, null meaning none. It cannot be copied, since two owners would
// close the same handle twice.
class Internet {
 public:
  explicit Internet(HINTERNET handle = nullptr) : handle_(handle) {}
  ~Internet() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  HINTERNET get() const { return handle_; }
  // Closes the old handle before it takes the new one, so the handle already held must not be
  // passed in.
  void reset(HINTERNET handle) {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
    handle_ = handle;
  }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

// WSAETIMEDOUT: the socket's own timeout, as Wine passes it on.
constexpr DWORD kSocketTimedOut = 10060;

// Notes the failure and returns false, so callers can write "return Fail(...)". An error of 0
// marks a decision made here, such as a limit or a cancel, with no system code behind it.
bool Fail(HttpResponse* response, HttpFailure failure, DWORD error) {
  response->failure = failure;
  response->error = static_cast<int>(error);
  response->system_error = static_cast<int>(error);  // WinHTTP's codes are the system's
  return false;
}

// The same code means different things by phase: a timeout before the request is out is kConnect,
// while waiting for the response or its body it is kTooSlow. Certificate and address errors mean
// the same in both.
HttpFailure FailureOf(DWORD error, bool connected) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
    case kSocketTimedOut:
      return connected ? HttpFailure::kTooSlow : HttpFailure::kConnect;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return HttpFailure::kTls;
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return HttpFailure::kBadAddress;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_HEADER_NOT_FOUND:
      return connected ? HttpFailure::kBroken : HttpFailure::kConnect;
    default:
      return connected ? HttpFailure::kBroken : HttpFailure::kConnect;
  }
}

// A header of the response as text; empty when it has none.
std::string HeaderOf(HINTERNET request, DWORD query) {
  // The first call passes no buffer and is meant to fail: it tells the size in bytes. A missing
  // header gives another error and ends as an empty string.
  DWORD size = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::string();
  // Sizes are in bytes, the string counts wide characters. For a value of 5 characters the first
  // call asks for 12 bytes with the terminator, so 7 characters are set aside; the second reports
  // 10, and the resize leaves 5.
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::string();
  }
  value.resize(size / sizeof(wchar_t));
  return Narrow(value);
}

// One request to `url`, its response's status and headers noted; the body
// is left to read.
// How long a connection may take, and a wait for data (the stall bound).
struct Timeouts {
  // Both are in milliseconds. WinHTTP takes 0 as no limit, so Win32HttpGet puts 60000 and 30000 in
  // place of unset values.
  int connect_ms;
  int receive_ms;
};

// The connection and request belong to the caller, because ReadBody needs them open after this
// returns. Each redirect calls this again with the same two, which closes the previous pair.
bool Send(HINTERNET session, const Timeouts& timeouts, const std::string& url,
          const std::wstring& headers, Internet* connection, Internet* request,
          HttpResponse* response, bool* connected) {
  const std::wstring wide = Widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks for a pointer into `wide` instead of a copy. The parts
  // have no terminator of their own, so they are copied with their lengths, and `wide` must live
  // until then.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    return Fail(response, HttpFailure::kBadAddress, GetLastError());
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  // "/a" with the extra part "?b=1#c" is joined to "/a?b=1#c" and goes out as "/a?b=1".
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";
  // The fragment stays with the client.
  path = path.substr(0, path.find(L'#'));
  // The old request closes before the connection it was opened on.
  request->reset(nullptr);
  // Nothing goes over the network yet; an unreachable host shows only at WinHttpSendRequest.
  connection->reset(WinHttpConnect(session, host.c_str(), parts.nPort, 0));
  if (!*connection) return Fail(response, HttpFailure::kConnect, GetLastError());
  request->reset(
      WinHttpOpenRequest(connection->get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES,
                         parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!*request) return Fail(response, HttpFailure::kConnect, GetLastError());
  // On the request too, and the wait for the response as well: Wine
  // waits for data by that one.
  WinHttpSetTimeouts(request->get(), 0, timeouts.connect_ms, 30000, timeouts.receive_ms);
  DWORD response_ms = static_cast<DWORD>(timeouts.receive_ms);
  WinHttpSetOption(request->get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms,
                   sizeof response_ms);
  // A 3xx then comes back as an ordinary response, and the loop in Win32HttpGet decides on it.
  DWORD features = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request->get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  if (!WinHttpSendRequest(request->get(),
                          headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    const DWORD error = GetLastError();
    return Fail(response, FailureOf(error, false), error);
  }
  *connected = true;
  // Waits for the status and headers only. The response is reset after it, so nothing noted for an
  // earlier redirect stays in the final answer.
  if (!WinHttpReceiveResponse(request->get(), nullptr)) {
    const DWORD error = GetLastError();
    return Fail(response, FailureOf(error, true), error);
  }
  *response = HttpResponse();
  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(request->get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  response->status = static_cast<int>(status);
  // Each header is put back into "Name: value" form, so that NoteHttpHeaderLine can take it as a
  // line. Absent ones are skipped.
  for (const auto& [query, name] : {std::pair{WINHTTP_QUERY_ETAG, "ETag"},
                                    std::pair{WINHTTP_QUERY_LAST_MODIFIED, "Last-Modified"},
                                    std::pair{WINHTTP_QUERY_CONTENT_LENGTH, "Content-Length"},
                                    std::pair{WINHTTP_QUERY_CONTENT_RANGE, "Content-Range"}}) {
    const std::string value = HeaderOf(request->get(), static_cast<DWORD>(query));
    if (!value.empty()) NoteHttpHeaderLine(std::string(name) + ": " + value, response);
  }
  return true;
}

// 304 is left out on purpose of the protocol: it answers the conditional headers and leads
// nowhere.
bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Reads the body into the sink, within the request's bounds.
bool ReadBody(HINTERNET request_handle, const HttpRequest& request, HttpResponse* response) {
  // A declared length over the limit fails before any byte is read; one equal to it is allowed.
  if (response->has_length && response->length > request.limit) {
    return Fail(response, HttpFailure::kTooLarge, 0);
  }
  static constexpr DWORD kPiece = 64 * 1024;
  std::string buffer(kPiece, '\0');
  ULONGLONG window_start = GetTickCount64();
  std::uint64_t window_bytes = 0;
  for (;;) {
    // Asked before each read, also before the first one, so a cancel takes effect between pieces.
    // A total of 0 means the length is unknown.
    if (request.progress != nullptr &&
        !request.progress(request.context, response->received,
                          response->has_length ? response->length : 0)) {
      return Fail(response, HttpFailure::kCancelled, 0);
    }
    // One byte beyond the bound tells a longer body.
    const std::uint64_t room = request.limit - response->received;
    // With a limit of 100 and 90 received, room is 10 and want is 11: if 11 bytes come, the body
    // is too long. The subtraction cannot wrap, since received never passes the limit.
    const DWORD want = room < kPiece ? static_cast<DWORD>(room) + 1 : kPiece;
    // Only what has come: a read for more may wait until it fills.
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request_handle, &available)) {
      const DWORD error = GetLastError();
      return Fail(response, FailureOf(error, true), error);
    }
    DWORD got = 0;
    if (available > 0 && !WinHttpReadData(request_handle, buffer.data(),
                                          available < want ? available : want, &got)) {
      const DWORD error = GetLastError();
      return Fail(response, FailureOf(error, true), error);
    }
    // No data available is how WinHTTP tells the end of the body; got is then still 0.
    if (got == 0) break;
    // Checked before the callbacks, so the sink never gets a byte beyond the limit.
    if (got > room) return Fail(response, HttpFailure::kTooLarge, 0);
    // Called once, just before the first bytes reach the sink. An empty body never gets here, so
    // the callback is not called for it.
    if (response->received == 0 && request.headers != nullptr &&
        !request.headers(request.context, *response)) {
      return Fail(response, HttpFailure::kCancelled, 0);
    }
    if (request.body != nullptr && !request.body(request.context, buffer.data(), got)) {
      return Fail(response, HttpFailure::kCancelled, 0);
    }
    response->received += got;
    window_bytes += got;
    // Slow retrieval: too few bytes over the last window. (A stall with
    // nothing at all ends by the receive timeout.)
    const ULONGLONG now = GetTickCount64();
    if (request.min_rate_seconds > 0 && now - window_start >= request.min_rate_seconds * 1000ULL) {
      // With min_rate 100 and 30 seconds, a window needs 3000 bytes; 2999 fail. Windows follow one
      // another and are judged only when a piece arrives, so one may run longer than 30 seconds
      // against the same 3000.
      if (window_bytes < std::uint64_t{request.min_rate} * request.min_rate_seconds) {
        return Fail(response, HttpFailure::kTooSlow, 0);
      }
      window_start = now;
      window_bytes = 0;
    }
  }
  // A connection that ends early can look like a normal end; the declared length tells the
  // difference.
  if (response->has_length && response->received != response->length) {
    return Fail(response, HttpFailure::kBroken, 0);
  }
  return true;
}

}  // namespace

// True means that the server answered, whatever the status: a 404 or 304 is true too, with its
// body left unread. False comes with response->failure set.
bool Win32HttpGet(const HttpRequest& request, HttpResponse* response) {
  *response = HttpResponse();
  bool secure = false;
  response->failure = CheckHttpAddress(request.url, request.allow_plain_http, &secure);
  if (response->failure != HttpFailure::kNone) return false;
  // WinHTTP trusts the system's store and nothing else.
  if (!request.ca_file.empty()) return Fail(response, HttpFailure::kUnsupported, 0);
  // The system's proxy settings (Windows 8.1 on); before that WinHTTP's own.
  Internet session(WinHttpOpen(L"handover", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    session.reset(WinHttpOpen(L"handover", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
  }
  if (!session) return Fail(response, HttpFailure::kConnect, GetLastError());
  const int connect_ms = request.connect_timeout_seconds > 0
                             ? static_cast<int>(request.connect_timeout_seconds * 1000)
                             : 60000;
  // The silence allowed equals the rate window, so a server that sends nothing is cut off after
  // the same time as the slow-rate check uses.
  const int receive_ms =
      request.min_rate_seconds > 0 ? static_cast<int>(request.min_rate_seconds * 1000) : 30000;
  const Timeouts timeouts{connect_ms, receive_ms};
  WinHttpSetTimeouts(session.get(), 0, connect_ms, 30000, receive_ms);
  // Built once and sent again with each redirect, so the final server gets the conditions and the
  // range too.
  std::wstring headers;
  if (!request.if_none_match.empty())
    headers += L"If-None-Match: " + Widen(request.if_none_match) + L"\r\n";
  if (!request.if_modified_since.empty()) {
    headers += L"If-Modified-Since: " + Widen(request.if_modified_since) + L"\r\n";
  }
  // A start of 0 means the whole file and needs no header. A start of 500 gives "bytes=500-", from
  // there to the end.
  if (request.range_from > 0)
    headers += L"Range: bytes=" + std::to_wstring(request.range_from) + L"-\r\n";
  std::string url = request.url;
  Internet connection, handle;
  // The request goes before its connection.
  struct CloseInOrder {
    Internet* handle;
    ~CloseInOrder() { handle->reset(nullptr); }
  } close_request{&handle};
  for (std::uint32_t redirects = 0;; ++redirects) {
    bool connected = false;
    if (!Send(session.get(), timeouts, url, headers, &connection, &handle, response, &connected))
      return false;
    if (!IsRedirect(response->status)) break;
    // Checked before following: with max_redirects 5, five are followed and the sixth fails; with
    // 0 the first one does.
    if (redirects == request.max_redirects) return Fail(response, HttpFailure::kRedirects, 0);
    // A relative location is resolved against the address just asked, not the first one.
    const std::string to = ResolveLocation(url, HeaderOf(handle.get(), WINHTTP_QUERY_LOCATION));
    if (to.empty()) break;  // a 3xx that leads nowhere: the response as it is
    // Judged while `secure` still describes the address that sent the redirect; the call after it
    // updates `secure` for the next round. Swapping them would lose where the step came from.
    const HttpFailure failure = CheckRedirect(secure, to, request.allow_plain_http);
    if (failure != HttpFailure::kNone) return Fail(response, failure, 0);
    CheckHttpAddress(to, request.allow_plain_http, &secure);
    url = to;
  }
  if (response->status < 200 || response->status > 299) return true;
  return ReadBody(handle.get(), request, response);
}

}  // namespace handover
