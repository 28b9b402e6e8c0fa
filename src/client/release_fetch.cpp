// A feed on the web, through the seam's HttpGet: the manifest on condition
// (ETag, Last-Modified) with the last one kept, so that a check while
// nothing changed costs one request answered 304; the files by their
// hashes, bounded by their sizes, a download cut short resumed by range.
#include "client/release_fetch.h"

#include <cstdint>
#include <string>
#include <vector>

#include "client/log.h"
#include "handover/client.h"
#include "os/os.h"
#include "release/feed.h"
#include "release/manifest.h"
#include "release/sha256.h"

namespace handover::client::detail {
namespace {

// The most a signature file may hold.
constexpr std::size_t kMostSignatureBytes = 1024;
// Downloaded bytes gathered before they are written.
constexpr std::size_t kWritePiece = 1 << 20;

const char* FailureName(HttpFailure failure) {
  switch (failure) {
    case HttpFailure::kNone:
      return "no failure";
    case HttpFailure::kBadAddress:
      return "not an address";
    case HttpFailure::kPlainRefused:
      return "plain http not allowed";
    case HttpFailure::kUnsupported:
      return "not on this system";
    case HttpFailure::kConnect:
      return "no connection";
    case HttpFailure::kTls:
      return "TLS failed";
    case HttpFailure::kTooSlow:
      return "too slow";
    case HttpFailure::kTooLarge:
      return "longer than expected";
    case HttpFailure::kRedirects:
      return "too many redirects";
    case HttpFailure::kInsecureRedirect:
      return "redirected to an address not allowed";
    case HttpFailure::kCancelled:
      return "cancelled";
    case HttpFailure::kBroken:
      return "connection broken";
  }
  return "?";
}

// What a failed request is for the caller: a setting or an address that
// cannot be used, else the network.
Result FailedRequest(const HttpRequest& request, const HttpResponse& response) {
  Log(Warning(response.system_error, HANDOVER_ERROR_NETWORK), [&] {
    return "GET " + request.url + ": " + FailureName(response.failure) + " (" +
           std::to_string(response.error) + ")";
  });
  switch (response.failure) {
    case HttpFailure::kBadAddress:
    case HttpFailure::kPlainRefused:
    case HttpFailure::kUnsupported:
      return {HANDOVER_ERROR_ARGUMENT, 0};
    case HttpFailure::kCancelled:
      return {HANDOVER_CANCELLED, 0};
    default:
      return {HANDOVER_ERROR_NETWORK, response.system_error};
  }
}

Result BadStatus(const std::string& url, int status) {
  Log(Warning(0, HANDOVER_ERROR_NETWORK),
      [&] { return "GET " + url + ": status " + std::to_string(status); });
  return {HANDOVER_ERROR_NETWORK, 0};
}

HttpRequest RequestFor(const FeedAccess& access, const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.allow_plain_http = access.allow_plain_http;
  request.ca_file = access.ca_file;
  request.min_rate = access.min_rate;
  request.min_rate_seconds = access.min_rate_seconds;
  request.connect_timeout_seconds = access.connect_timeout_seconds;
  request.max_redirects = access.max_redirects;
  return request;
}

bool Append(void* context, const void* data, std::size_t size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
  return true;
}

// A small body into `out`, never more than `limit` bytes of it.
bool GetSmall(HttpRequest request, std::size_t limit, std::string* out, HttpResponse* response) {
  out->clear();
  request.limit = limit;
  request.body = Append;
  request.context = out;
  return HttpGet(request, response);
}

std::string DownloadDir(const std::string& app_dir) {
  const std::string dir = app_dir + kDownloadDirName;
  int error = 0;
  const FileIdentity there = FileIdentityOf(dir);
  if (!there.exists) MakeDirectory(dir, &error);
  return dir;
}

// The validators kept with a manifest: its address, ETag and Last-Modified,
// a line each.
struct Validators {
  std::string url, etag, last_modified;
};

bool ReadValidators(const std::string& path, Validators* out) {
  std::string text;
  int error = 0;
  if (!ReadSmallFile(path, 8192, &text, &error)) return false;
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() != 3 || start != text.size()) return false;
  *out = {lines[0], lines[1], lines[2]};
  return !out->etag.empty() || !out->last_modified.empty();
}

bool OneLine(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

// Keeps the manifest, its signature and the validators that let the next
// check be a conditional one. The validators go first and come last, so
// that a manifest kept halfway is never taken for the current one.
void KeepManifest(const std::string& manifest_path, const std::string& text,
                  const std::string& signature_text, const Validators& validators) {
  const std::string validators_path = manifest_path + ".validators";
  RemoveFile(validators_path);
  if (validators.etag.empty() && validators.last_modified.empty()) return;
  if (!OneLine(validators.etag) || !OneLine(validators.last_modified)) return;
  int error = 0;
  const bool kept = CreateAndWriteFile(manifest_path, text, &error) == WriteResult::kOk &&
                    CreateAndWriteFile(release::SignatureNameOf(manifest_path), signature_text,
                                       &error) == WriteResult::kOk &&
                    CreateAndWriteFile(validators_path,
                                       validators.url + "\n" + validators.etag + "\n" +
                                           validators.last_modified + "\n",
                                       &error) == WriteResult::kOk;
  if (!kept) {
    Log(Warning(error), [&] { return "the manifest fetched not kept in " + manifest_path; });
  }
}

}  // namespace

bool IsWebFeed(const std::string& feed) {
  std::string scheme = feed.substr(0, 8);
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme == "https://" || scheme.rfind("http://", 0) == 0;
}

Result FetchSignedManifest(const std::string& app_dir, const FeedAccess& access,
                           const std::string& channel, const std::vector<std::string>& keys,
                           release::SignedManifest* out, release::Verdict* verdict) {
  const std::string url = access.base + "/" + release::FeedManifestName(channel);
  const std::string kept_path =
      release::JoinPath(DownloadDir(app_dir), release::FeedManifestName(channel));
  Validators kept;
  bool conditional = ReadValidators(kept_path + ".validators", &kept) && kept.url == url;
  for (;;) {
    HttpRequest request = RequestFor(access, url);
    if (conditional) {
      request.if_none_match = kept.etag;
      request.if_modified_since = kept.last_modified;
    }
    std::string text;
    HttpResponse response;
    if (!GetSmall(request, release::kMostManifestBytes, &text, &response)) {
      return FailedRequest(request, response);
    }
    if (response.status == 304 && conditional) {
      // Unchanged: the manifest kept, checked as if it had just come.
      std::string kept_text, kept_signature;
      int error = 0;
      if (ReadSmallFile(kept_path, release::kMostManifestBytes, &kept_text, &error) &&
          ReadSmallFile(release::SignatureNameOf(kept_path), kMostSignatureBytes, &kept_signature,
                        &error)) {
        *verdict = release::CheckSignedText(kept_text, kept_signature, keys, out);
        if (*verdict == release::Verdict::kOk) {
          Log([&] { return "GET " + url + ": not modified"; });
          return {};
        }
      }
      // What is kept is not what was fetched (damaged, or changed by
      // another program): fetch it all again.
      RemoveFile(kept_path + ".validators");
      conditional = false;
      continue;
    }
    if (response.status != 200) return BadStatus(url, response.status);
    const Validators fetched{url, response.etag, response.last_modified};
    HttpRequest for_signature = RequestFor(access, release::SignatureNameOf(url));
    std::string signature_text;
    HttpResponse signature_response;
    if (!GetSmall(for_signature, kMostSignatureBytes, &signature_text, &signature_response)) {
      // A signature too long is none.
      if (signature_response.failure != HttpFailure::kTooLarge) {
        return FailedRequest(for_signature, signature_response);
      }
      signature_text.clear();
    } else if (signature_response.status == 404 || signature_response.status == 410) {
      signature_text.clear();  // a manifest without its signature is unsigned
    } else if (signature_response.status != 200) {
      return BadStatus(for_signature.url, signature_response.status);
    }
    *verdict = release::CheckSignedText(text, signature_text, keys, out);
    if (*verdict == release::Verdict::kOk) {
      KeepManifest(kept_path, text, signature_text, fetched);
    } else {
      RemoveFile(kept_path + ".validators");
    }
    return {};
  }
}

namespace {

// A download into its file, as the response comes.
struct Download {
  const std::string* path = nullptr;
  const release::ReleaseFile* file = nullptr;
  const DownloadProgress* progress = nullptr;
  std::uint64_t offset = 0;   // where the body starts in the file
  std::uint64_t written = 0;  // bytes in the file
  std::string pending;        // body bytes not written yet
  bool too_long = false;
  bool unusable_range = false;
  int write_error = 0;
  bool write_failed = false;
  // Of the file from its start, when this download wrote all of it: the
  // file need not be read again to be checked.
  release::Sha256 hash;

  bool Flush() {
    if (pending.empty() || write_failed) return !write_failed;
    hash.Add(pending.data(), pending.size());
    if (!AppendToFile(*path, pending, false, &write_error)) {
      write_failed = true;
      return false;
    }
    written += pending.size();
    pending.clear();
    return true;
  }
};

bool OnHeaders(void* context, const HttpResponse& response) {
  auto* d = static_cast<Download*>(context);
  if (response.status == 206 && response.range_start == d->offset) return true;
  if (response.status == 206) {
    d->unusable_range = true;
    return false;
  }
  // The whole file again (the server takes no ranges): from its start.
  if (d->offset > 0) {
    if (CreateAndWriteFile(*d->path, std::string(), &d->write_error) != WriteResult::kOk) {
      d->write_failed = true;
      return false;
    }
    d->offset = 0;
    d->written = 0;
    d->hash.Start();
  }
  return true;
}

bool OnBody(void* context, const void* data, std::size_t size) {
  auto* d = static_cast<Download*>(context);
  if (size > d->file->size - d->written - d->pending.size()) {
    d->too_long = true;
    return false;
  }
  d->pending.append(static_cast<const char*>(data), size);
  return d->pending.size() < kWritePiece || d->Flush();
}

bool OnProgress(void* context, std::uint64_t done, std::uint64_t) {
  auto* d = static_cast<Download*>(context);
  return d->progress->report == nullptr ||
         d->progress->report(d->progress->context, d->offset + done);
}

// True when `path` holds exactly the file.
bool Verified(const std::string& path, const release::ReleaseFile& file) {
  std::uint64_t size = 0;
  std::string digest;
  int error = 0;
  return Sha256OfFile(path, file.size, &size, &digest, &error) && size == file.size &&
         digest == file.sha256;
}

Result Mismatch(const std::string& path, const std::string& what) {
  RemoveFile(path);
  Log(Warning(0, HANDOVER_ERROR_FILE_MISMATCH),
      [&] { return "download " + path + ": " + what + ", removed"; });
  return {HANDOVER_ERROR_FILE_MISMATCH, 0};
}

}  // namespace

Result DownloadObject(const std::string& app_dir, const FeedAccess& access,
                      const release::ReleaseFile& file, const DownloadProgress& progress,
                      std::string* path) {
  *path = release::JoinPath(DownloadDir(app_dir), release::ToHex(file.sha256));
  Download d;
  d.path = path;
  d.file = &file;
  d.progress = &progress;
  // A part kept from before: the rest of it asked for.
  const FileIdentity there = FileIdentityOf(*path);
  if (there.exists && there.is_directory) return {HANDOVER_ERROR_IO, 0};
  if (there.exists) {
    std::uint64_t size = 0;
    std::string digest;
    int error = 0;
    if (Sha256OfFile(*path, file.size, &size, &digest, &error) && size == file.size &&
        digest == file.sha256) {
      return {};
    }
    if (size < file.size && error == 0) d.offset = d.written = size;
  }
  if (d.offset == 0) {
    int error = 0;
    if (CreateAndWriteFile(*path, std::string(), &error) != WriteResult::kOk) {
      return {HANDOVER_ERROR_IO, error};
    }
    d.hash.Start();
  }
  if (file.size > d.offset) {
    HttpRequest request =
        RequestFor(access, access.base + "/" + release::FeedObjectName(file.sha256));
    request.range_from = d.offset;
    request.limit = file.size;
    request.headers = OnHeaders;
    request.body = OnBody;
    request.progress = OnProgress;
    request.context = &d;
    HttpResponse response;
    const bool ok = HttpGet(request, &response);
    // What came is kept, for the next try to go on from.
    if (!d.too_long) d.Flush();
    if (d.write_failed) return {HANDOVER_ERROR_IO, d.write_error};
    if (d.too_long || response.failure == HttpFailure::kTooLarge) {
      return Mismatch(*path, "longer than its size");
    }
    if (d.unusable_range) return Mismatch(*path, "the server answered another range");
    if (!ok) return FailedRequest(request, response);
    if (response.status != 200 && response.status != 206) {
      return BadStatus(request.url, response.status);
    }
    if (d.offset > 0) {
      Log([&] { return "download " + *path + ": resumed at " + std::to_string(d.offset); });
    }
  }
  // Checked by the hash of the bytes as they were written; a download that
  // went on from a part kept before is read again whole.
  std::string digest;
  const bool verified = d.hash.Finish(&digest)
                            ? d.offset == 0 && d.written == file.size && digest == file.sha256
                            : Verified(*path, file);
  if (!verified) return Mismatch(*path, "not the file the manifest names");
  return {};
}

}  // namespace handover::client::detail
