// HTTP GET through the distribution's libcurl: its TLS and proxies (the
// environment's http_proxy and the like), with the request's bounds set as
// libcurl's own options where it has them.
#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "os/http_parts.h"
#include "os/posix/posix_backend.h"

namespace handover {
namespace {

// Runs one blocking GET on a libcurl handle of its own and hands the body on in pieces, keeping
// none of it. PosixHttpGet checks the address, sets the options and calls curl_easy_perform, which
// calls OnHeader, OnBody and OnProgress as data comes in. These share one Transfer on
// PosixHttpGet's stack. A callback can stop libcurl only through its return value, so the reason
// is left in the flags here, and FailureOf joins them with libcurl's code to give the result.
struct Transfer {
  const HttpRequest* request;
  HttpResponse* response;
  bool too_large = false;
  bool cancelled = false;
  bool unread = false;  // a status whose body is not read
  bool told = false;    // the headers told
};

bool Success(int status) { return status >= 200 && status <= 299; }

// The data has no terminating null, hence the explicit length. Nothing else in these callbacks
// sets the status, so OnBody and OnProgress rely on the header lines having been noted first.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  NoteHttpHeaderLine(line, transfer->response);
  return size * count;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  const HttpRequest& request = *transfer->request;
  HttpResponse* response = transfer->response;
  const std::size_t n = size * count;
  // Returning less than was given ends the transfer.
  if (!Success(response->status)) {
    // FailureOf turns this stop into kNone: a 404 with a body ends here, yet counts as an answer
    // received.
    transfer->unread = true;
    return 0;
  }
  if (!transfer->told) {
    transfer->told = true;
    if (request.headers != nullptr && !request.headers(request.context, *response)) {
      transfer->cancelled = true;
      return 0;
    }
  }
  // Subtracting avoids the overflow that received + n could have, and holds because received grows
  // only by pieces that passed this test. With a limit of 100 and 90 received, 10 more bytes pass
  // and 11 do not.
  if (n > request.limit - response->received) {
    transfer->too_large = true;
    return 0;
  }
  if (request.body != nullptr && !request.body(request.context, data, n)) {
    transfer->cancelled = true;
    return 0;
  }
  // Counted only once the body callback has accepted the piece, so progress never reports refused
  // bytes.
  response->received += n;
  return n;
}

// Reports our own count instead of libcurl's figures, with a total of 0 when the length is
// unknown. Until a success status has arrived it returns 0, so the caller cannot cancel from here
// before then.
int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(context);
  const HttpRequest& request = *transfer->request;
  const HttpResponse& response = *transfer->response;
  if (request.progress == nullptr || !Success(response.status)) return 0;
  if (request.progress(request.context, response.received,
                       response.has_length ? response.length : 0)) {
    return 0;
  }
  transfer->cancelled = true;
  return 1;
}

struct FreeCurl {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct FreeList {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

HttpFailure FailureOf(CURLcode code, const Transfer& transfer, CURL* curl) {
  switch (code) {
    case CURLE_OK:
      return HttpFailure::kNone;
    // OnBody's refusals all arrive as this one code, and only the flags tell them apart. With no
    // flag set, the write error was not ours.
    case CURLE_WRITE_ERROR:
      if (transfer.too_large) return HttpFailure::kTooLarge;
      if (transfer.cancelled) return HttpFailure::kCancelled;
      return transfer.unread ? HttpFailure::kNone : HttpFailure::kBroken;
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpFailure::kCancelled;
    case CURLE_FILESIZE_EXCEEDED:
      return HttpFailure::kTooLarge;
    case CURLE_OPERATION_TIMEDOUT: {
      // Slow once connected; before that, no connection.
      curl_off_t connected = 0;
      curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
      return connected > 0 ? HttpFailure::kTooSlow : HttpFailure::kConnect;
    }
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpFailure::kRedirects;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The address itself was checked: a redirect led elsewhere.
      return HttpFailure::kInsecureRedirect;
    case CURLE_URL_MALFORMAT:
      return HttpFailure::kBadAddress;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return HttpFailure::kConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return HttpFailure::kTls;
    default:
      return HttpFailure::kBroken;
  }
}

}  // namespace

// True means that an answer came, not that it was a success: a 304 or 404 also returns true, so
// callers must look at the status.
bool PosixHttpGet(const HttpRequest& request, HttpResponse* response) {
  *response = HttpResponse();
  bool secure = false;
  response->failure = CheckHttpAddress(request.url, request.allow_plain_http, &secure);
  if (response->failure != HttpFailure::kNone) return false;
  // A static local, so the global set-up runs once even with several threads calling, and a
  // failure is remembered for every later call.
  static const CURLcode initialized = curl_global_init(CURL_GLOBAL_DEFAULT);
  std::unique_ptr<CURL, FreeCurl> curl(initialized == CURLE_OK ? curl_easy_init() : nullptr);
  if (!curl) {
    response->failure = HttpFailure::kConnect;
    response->error = CURLE_FAILED_INIT;
    return false;
  }
  CURL* c = curl.get();
  Transfer transfer{&request, response};
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // Only the schemes asked for, and a redirect never from https to http.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.allow_plain_http ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR,
                   secure || !request.allow_plain_http ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
  // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "handover");
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // Progress is off by default in libcurl; without this OnProgress would never be called.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // Lets libcurl refuse an announced length that is over the limit before any body arrives. OnBody
  // still enforces the limit where no length is announced, where the limit is too big for
  // curl_off_t, and for 0, which libcurl takes as no limit.
  if (request.limit < static_cast<std::uint64_t>(INT64_MAX)) {
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.limit));
  }
  if (request.min_rate_seconds > 0) {
    // A rate of 0 would switch libcurl's check off, so it becomes 1: with min_rate 0 and 30
    // seconds, a transfer that stalls for 30 seconds still ends.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT,
                     static_cast<long>(request.min_rate > 0 ? request.min_rate : 1));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.min_rate_seconds));
  }
  if (request.connect_timeout_seconds > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout_seconds));
  }
  if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
  const std::string range = std::to_string(request.range_from) + "-";
  // From 500 the range is "500-", meaning to the end. A server may ignore it and send the whole
  // file with 200 instead of 206; both pass Success, so the caller must tell them apart.
  if (request.range_from > 0) curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
  std::unique_ptr<curl_slist, FreeList> headers;
  for (const auto& [name, value] : {std::pair{"If-None-Match: ", &request.if_none_match},
                                    std::pair{"If-Modified-Since: ", &request.if_modified_since}}) {
    if (value->empty()) continue;
    curl_slist* longer = curl_slist_append(headers.get(), (name + *value).c_str());
    if (longer == nullptr) {
      response->failure = HttpFailure::kConnect;
      response->error = CURLE_OUT_OF_MEMORY;
      return false;
    }
    // Appending to a list that has entries returns the same head. Without the release, reset would
    // free the very list it is given. When the append fails, headers still owns the old list and
    // frees it.
    headers.release();
    headers.reset(longer);
  }
  // libcurl keeps the pointer and does not copy the list, so headers must live until the transfer
  // is over.
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  const CURLcode code = curl_easy_perform(c);
  response->failure = FailureOf(code, transfer, c);
  if (response->failure != HttpFailure::kNone) {
    response->error = code;
    long os_errno = 0;  // a failure of TLS or of the protocol has none
    if (curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK) {
      response->system_error = static_cast<int>(os_errno);
    }
  }
  return response->failure == HttpFailure::kNone;
}

}  // namespace handover
