// Releases from a feed on the web, against the distribution's nginx on the
// loopback address (bench/run.sh runs the benchmarks under
// tests/net/serve.py): what a check costs when nothing changed, what an
// update of a 1,000-file release with 10 files changed fetches, staging it
// against the curl program fetching the same bytes, and a rollout over
// 10,000 installations. Requests and bytes are nginx's own account, from
// its access log: every request's length and the bytes sent, headers
// included. Without the servers the benchmarks report an error and skip.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "handover/client.h"
#include "os/os.h"

namespace handover::bench {
namespace {

namespace fs = std::filesystem;

constexpr char kApp[] = "com.example.bench";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// What serve.py started.
struct WebServer {
  std::string http = Env("HANDOVER_TEST_HTTP");
  std::string root = Env("HANDOVER_TEST_WEB_ROOT");
  std::string log = Env("HANDOVER_TEST_ACCESS_LOG");
  bool present() const { return !http.empty() && !root.empty() && !log.empty(); }
};

// One request as nginx logged it.
struct Logged {
  std::string path;
  int status = 0;
  std::uint64_t request_bytes = 0, sent_bytes = 0;
};

// nginx's access log from a mark on. nginx writes a request's line after
// it has sent the answer, so the log is read once it has stopped growing.
class AccessLog {
 public:
  explicit AccessLog(std::string path) : path_(std::move(path)) { Mark(); }
  void Mark() { offset_ = SettledSize(); }
  // The requests since the mark (then marked again), those under `prefix`.
  std::vector<Logged> Since(const std::string& prefix) {
    const std::uint64_t end = SettledSize();
    std::vector<Logged> requests;
    FILE* in = std::fopen(path_.c_str(), "r");
    if (in == nullptr) return requests;
    std::fseek(in, static_cast<long>(offset_), SEEK_SET);
    std::string text(end - offset_, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), in));
    std::fclose(in);
    offset_ = end;
    std::size_t start = 0;
    for (std::size_t stop; (stop = text.find('\n', start)) != std::string::npos; start = stop + 1) {
      const std::string line = text.substr(start, stop - start);
      // ADDRESS [TIME] "GET PATH HTTP/1.1" STATUS REQUEST_LENGTH BYTES_SENT
      const std::size_t open = line.find('"'), close = line.rfind('"');
      if (open == std::string::npos || close <= open) continue;
      const std::string request = line.substr(open + 1, close - open - 1);
      const std::size_t space = request.find(' ');
      Logged logged;
      logged.path = request.substr(space + 1, request.rfind(' ') - space - 1);
      unsigned long long in_bytes = 0, out_bytes = 0;
      if (std::sscanf(line.c_str() + close + 1, "%d %llu %llu", &logged.status, &in_bytes,
                      &out_bytes) != 3) {
        continue;
      }
      logged.request_bytes = in_bytes;
      logged.sent_bytes = out_bytes;
      if (logged.path.rfind(prefix, 0) == 0) requests.push_back(logged);
    }
    return requests;
  }

 private:
  std::uint64_t Size() const {
    struct stat st;
    return stat(path_.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }
  std::uint64_t SettledSize() const {
    std::uint64_t size = Size();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::uint64_t now = Size();
      if (now == size) return size;
      size = now;
    }
  }

  std::string path_;
  std::uint64_t offset_ = 0;
};

std::uint64_t Bytes(const std::vector<Logged>& requests) {
  std::uint64_t sum = 0;
  for (const Logged& r : requests) sum += r.request_bytes + r.sent_bytes;
  return sum;
}

// Runs handover-publish; false when it fails.
bool Publish(const std::vector<std::string>& arguments) {
  return ExitStatusOf(HANDOVER_PUBLISH_PROGRAM, arguments, nullptr) == 0;
}

// A signing key made by handover-publish keygen: its file, and the public
// key from the C it prints.
struct Signer {
  std::string key_file;
  std::string public_key;
  const unsigned char* Bytes() const {
    return reinterpret_cast<const unsigned char*>(public_key.data());
  }
};

bool MakeSigner(const std::string& dir, Signer* signer) {
  signer->key_file = dir + "/release.key";
  std::string c;
  if (ExitStatusOf(HANDOVER_PUBLISH_PROGRAM, {"keygen", signer->key_file}, &c) != 0) return false;
  std::size_t at = c.find('{');
  signer->public_key.clear();
  while ((at = c.find("0x", at)) != std::string::npos) {
    signer->public_key += static_cast<char>(std::strtoul(c.substr(at, 4).c_str(), nullptr, 16));
    at += 4;
  }
  return signer->public_key.size() == HANDOVER_PUBLIC_KEY_SIZE;
}

// Content that differs for every seed, incompressible enough.
std::string Content(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(&bytes[i], &x, std::min<std::size_t>(8, size - i));
  }
  return bytes;
}

std::string Sha256Hex(const std::string& data) {
  Sha256State state;
  std::string digest;
  if (!StartSha256(&state)) std::abort();
  AddToSha256(&state, data.data(), data.size());
  if (!FinishSha256(&state, &digest)) std::abort();
  std::string hex;
  for (unsigned char c : digest) {
    hex += "0123456789abcdef"[c >> 4];
    hex += "0123456789abcdef"[c & 15];
  }
  return hex;
}

constexpr std::size_t kFiles = 1000;
constexpr std::size_t kChanged = 10;
constexpr std::size_t kLargeSize = 4 << 20;

// File `i` of a release of kFiles: every hundredth 4 MiB, the rest a few
// KiB, in ten folders. Version 2 changes the large ones.
std::string FileName(std::size_t i) {
  char name[64];
  std::snprintf(name, sizeof name, "part%zu/%s_%04zu.dat", i % 10, i % 100 == 0 ? "large" : "small",
                i);
  return name;
}

bool Changes(std::size_t i) { return i % (kFiles / kChanged) == 0; }

std::string FileContent(std::size_t i, int version) {
  if (Changes(i)) return Content(kLargeSize, i * 10 + static_cast<std::size_t>(version));
  return Content(1024 + i * 37 % 7168, i * 10);
}

void WriteRelease(const std::string& dir, int version) {
  for (std::size_t i = 0; i < kFiles; ++i) {
    const std::string path = dir + "/" + FileName(i);
    fs::create_directories(fs::path(path).parent_path());
    WriteFileOrDie(path, FileContent(i, version));
  }
}

// The feed of the 1,000-file release on the web root: version 1, then
// version 2 with its 10 large files changed; and a folder with version 1
// installed as an installer leaves it: its files and its manifest as the
// installed release.
class ReleaseFeed {
 public:
  static ReleaseFeed& Get(const WebServer& server) {
    static ReleaseFeed feed(server);
    return feed;
  }
  bool ok() const { return ok_; }
  const std::string& url() const { return url_; }
  const Signer& signer() const { return signer_; }
  const std::string& installed() const { return installed_; }
  // The objects that version 2 adds: the changed files' hashes.
  const std::set<std::string>& changed_objects() const { return changed_objects_; }
  std::uint64_t changed_bytes() const { return kChanged * kLargeSize; }

 private:
  explicit ReleaseFeed(const WebServer& server) : url_(server.http + "/release") {
    const std::string feed = server.root + "/release";
    ok_ = MakeSigner(work_.path(), &signer_);
    for (int version : {1, 2}) {
      const std::string from = work_.path() + "/v" + std::to_string(version);
      WriteRelease(from, version);
      ok_ = ok_ &&
            Publish({"publish", "--app", kApp, "--version", std::to_string(version), "--channel",
                     "stable", "--from", from, "--key", signer_.key_file, "--out", feed});
    }
    installed_ = work_.path() + "/app/";
    std::error_code error;
    fs::copy(work_.path() + "/v1", installed_, fs::copy_options::recursive, error);
    for (const char* ending : {"", ".sig"}) {
      fs::copy_file(feed + "/releases/stable-1.release" + ending,
                    installed_ + "~handover.release" + ending, error);
    }
    ok_ = ok_ && !error;
    for (std::size_t i = 0; i < kFiles; ++i) {
      if (Changes(i)) changed_objects_.insert("/release/objects/" + Sha256Hex(FileContent(i, 2)));
    }
  }

  ScratchDir work_;
  std::string url_;
  Signer signer_;
  std::string installed_;
  std::set<std::string> changed_objects_;
  bool ok_ = false;
};

handover_feed_options PlainHttp() {
  handover_feed_options options = HANDOVER_FEED_OPTIONS_INIT;
  options.allow_plain_http = 1;
  return options;
}

handover_status Check(const std::string& app_dir, const std::string& url, const char* channel,
                      const Signer& signer, handover_release** release) {
  const handover_feed_options options = PlainHttp();
  return handover_open_release_with_options(app_dir.c_str(), url.c_str(), kApp, channel, "1",
                                            signer.Bytes(), &options, release);
}

// A check of the feed while nothing changed: after a first check, each
// one is a single request answered 304, and the manifest kept from the
// first is checked again (its signature, then its 1,000 files against the
// installed release).
void BM_UnchangedCheck(benchmark::State& state) {
  const WebServer server;
  if (!server.present()) return state.SkipWithError("run by tests/net/serve.py (bench/run.sh)");
  ReleaseFeed& feed = ReleaseFeed::Get(server);
  if (!feed.ok()) return state.SkipWithError("the feed was not published");
  handover_release* release = nullptr;
  if (Check(feed.installed(), feed.url(), "stable", feed.signer(), &release) != HANDOVER_OK)
    return state.SkipWithError("the first check failed");
  handover_close_release(release);
  AccessLog log(server.log);
  for (auto _ : state) {
    if (Check(feed.installed(), feed.url(), "stable", feed.signer(), &release) != HANDOVER_OK ||
        handover_release_is_newer(release) != 1) {
      return state.SkipWithError("a check failed");
    }
    handover_close_release(release);
  }
  const std::vector<Logged> requests = log.Since("/release/");
  const double n = static_cast<double>(state.iterations());
  std::size_t not_modified = 0;
  std::uint64_t request_bytes = 0, sent_bytes = 0;
  for (const Logged& r : requests) {
    not_modified += r.status == 304;
    request_bytes += r.request_bytes;
    sent_bytes += r.sent_bytes;
  }
  state.counters["requests"] = static_cast<double>(requests.size()) / n;
  state.counters["answered_304"] = static_cast<double>(not_modified) / n;
  state.counters["request_bytes"] = static_cast<double>(request_bytes) / n;
  state.counters["response_bytes"] = static_cast<double>(sent_bytes) / n;
}
BENCHMARK(BM_UnchangedCheck)->Iterations(200)->Unit(benchmark::kMillisecond);

// The update from version 1 to 2: the check, then staging. Counts what is
// requested: the manifest and its signature, then the objects, which must
// be the 10 changed files' and no others.
void BM_ReleaseOf1000Files(benchmark::State& state) {
  const WebServer server;
  if (!server.present()) return state.SkipWithError("run by tests/net/serve.py (bench/run.sh)");
  ReleaseFeed& feed = ReleaseFeed::Get(server);
  if (!feed.ok()) return state.SkipWithError("the feed was not published");
  AccessLog log(server.log);
  std::size_t manifests = 0, objects = 0, others = 0, total = 0;
  bool only_changed = true;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    // A first check, as an installation that has not seen version 2.
    fs::remove_all(feed.installed() + "~handover.download");
    log.Mark();
    handover_release* release = nullptr;
    handover_update* update = nullptr;
    if (Check(feed.installed(), feed.url(), "stable", feed.signer(), &release) != HANDOVER_OK ||
        handover_begin(feed.installed().c_str(), &update) != HANDOVER_OK ||
        handover_stage_release(update, release, nullptr, nullptr) != HANDOVER_OK) {
      handover_abort(update);
      handover_close_release(release);
      return state.SkipWithError("the update failed");
    }
    handover_abort(update);
    handover_close_release(release);
    std::set<std::string> fetched;
    const std::vector<Logged> requests = log.Since("/release/");
    for (const Logged& r : requests) {
      if (r.path.rfind("/release/objects/", 0) == 0) {
        ++objects;
        fetched.insert(r.path);
      } else if (r.path == "/release/stable.release" || r.path == "/release/stable.release.sig") {
        ++manifests;
      } else {
        ++others;
      }
    }
    only_changed = only_changed && fetched == feed.changed_objects() &&
                   requests.size() == feed.changed_objects().size() + 2;
    total += requests.size();
    bytes += Bytes(requests);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["requests"] = static_cast<double>(total) / n;
  state.counters["manifest_requests"] = static_cast<double>(manifests) / n;
  state.counters["object_requests"] = static_cast<double>(objects) / n;
  state.counters["other_requests"] = static_cast<double>(others) / n;
  state.counters["only_changed"] = only_changed ? 1 : 0;
  state.counters["MiB"] = static_cast<double>(bytes) / n / (1 << 20);
  state.counters["changed_MiB"] = static_cast<double>(feed.changed_bytes()) / (1 << 20);
}
BENCHMARK(BM_ReleaseOf1000Files)->Iterations(3)->Unit(benchmark::kMillisecond);

std::string FindProgram(const std::string& name) {
  const std::string path = Env("PATH");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string candidate = path.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::string();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Staging version 2 over version 1 (handover_begin and
// handover_stage_release: the 10 changed files downloaded, checked by
// their hashes and staged beside their targets, flushed), against the
// curl program fetching the same 10 objects, in one run over one
// connection, into files in a folder on the same file system. The check
// before it is not timed. Rounds alternate which of the two goes first;
// the medians.
void BM_StageVsCurl(benchmark::State& state) {
  const WebServer server;
  if (!server.present()) return state.SkipWithError("run by tests/net/serve.py (bench/run.sh)");
  ReleaseFeed& feed = ReleaseFeed::Get(server);
  if (!feed.ok()) return state.SkipWithError("the feed was not published");
  const std::string curl = FindProgram("curl");
  if (curl.empty()) return state.SkipWithError("no curl program");
  ScratchDir out;
  std::vector<std::string> curl_arguments = {"--silent", "--show-error", "--fail", "--noproxy",
                                             "*"};
  std::size_t index = 0;
  for (const std::string& object : feed.changed_objects()) {
    curl_arguments.insert(
        curl_arguments.end(),
        {"--output", out.path() + "/" + std::to_string(index++), server.http + object});
  }
  std::vector<double> stage_ms, curl_ms;
  int round = 0;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn + round) % 2 == 0) {
        handover_release* release = nullptr;
        handover_update* update = nullptr;
        if (Check(feed.installed(), feed.url(), "stable", feed.signer(), &release) != HANDOVER_OK) {
          return state.SkipWithError("the check failed");
        }
        const double start = WallSeconds();
        const bool staged =
            handover_begin(feed.installed().c_str(), &update) == HANDOVER_OK &&
            handover_stage_release(update, release, nullptr, nullptr) == HANDOVER_OK;
        const double seconds = WallSeconds() - start;
        handover_abort(update);
        handover_close_release(release);
        if (!staged) return state.SkipWithError("staging failed");
        stage_ms.push_back(seconds * 1e3);
      } else {
        const double start = WallSeconds();
        const int status = ExitStatusOf(curl, curl_arguments, nullptr);
        const double seconds = WallSeconds() - start;
        RemoveTree(out.path());
        mkdir(out.path().c_str(), 0755);
        if (status != 0) return state.SkipWithError("curl failed");
        curl_ms.push_back(seconds * 1e3);
      }
    }
    state.SetIterationTime(stage_ms.back() / 1e3);
    ++round;
  }
  state.counters["stage_ms"] = Median(stage_ms);
  state.counters["curl_ms"] = Median(curl_ms);
  state.counters["ratio"] = Median(stage_ms) / Median(curl_ms);
  state.counters["MiB"] = static_cast<double>(feed.changed_bytes()) / (1 << 20);
}
BENCHMARK(BM_StageVsCurl)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int kInstallations = 10000;

// 10,000 installations, each a folder of its own with an id of its own,
// checking a release published for 10 % of the installations, then the
// same release signed again for 50 %, then once more with nothing
// changed. Each check is the library's own: the manifest fetched from
// nginx (on condition after the first), the id made or read, the place
// worked out from it.
void BM_Rollout(benchmark::State& state) {
  const WebServer server;
  if (!server.present()) return state.SkipWithError("run by tests/net/serve.py (bench/run.sh)");
  ScratchDir work;
  Signer signer;
  const std::string from = work.path() + "/v2", feed = server.root + "/rollout";
  fs::create_directories(from);
  WriteFileOrDie(from + "/program.bin", Content(4096, 7));
  if (!MakeSigner(work.path(), &signer)) return state.SkipWithError("no key");
  const auto publish = [&](int percent) {
    return Publish({"publish", "--app", kApp, "--version", "2", "--channel", "rollout", "--from",
                    from, "--key", signer.key_file, "--out", feed, "--rollout",
                    std::to_string(percent)});
  };
  std::vector<std::string> folders;
  for (int i = 0; i < kInstallations; ++i) {
    folders.push_back(work.path() + "/installations/" + std::to_string(i) + "/");
    fs::create_directories(folders.back());
  }
  AccessLog log(server.log);
  struct Pass {
    int percent;
    int reached = 0;
    bool kept_reached = true;  // every installation reached before still is
    double requests = 0, bytes = 0, ms = 0;
  };
  std::vector<Pass> passes = {{10}, {50}, {50}};
  for (auto _ : state) {
    std::vector<char> reached(kInstallations, 0);
    for (std::size_t p = 0; p < passes.size(); ++p) {
      Pass& pass = passes[p];
      if (p == 0 || pass.percent != passes[p - 1].percent) {
        // nginx's validators are the file's time (to the second) and size.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        if (!publish(pass.percent)) return state.SkipWithError("publish failed");
      }
      log.Mark();
      const double start = WallSeconds();
      for (int i = 0; i < kInstallations; ++i) {
        handover_release* release = nullptr;
        const std::string url = server.http + "/rollout";
        if (Check(folders[i], url, "rollout", signer, &release) != HANDOVER_OK) {
          return state.SkipWithError("a check failed");
        }
        const bool newer = handover_release_is_newer(release) == 1;
        if (!newer && handover_release_is_held_back(release) != 1) {
          handover_close_release(release);
          return state.SkipWithError("neither newer nor held back");
        }
        handover_close_release(release);
        pass.reached += newer;
        pass.kept_reached = pass.kept_reached && (newer || !reached[i]);
        reached[i] = newer;
      }
      pass.ms = (WallSeconds() - start) * 1e3 / kInstallations;
      const std::vector<Logged> requests = log.Since("/rollout/");
      pass.requests = static_cast<double>(requests.size()) / kInstallations;
      pass.bytes = static_cast<double>(Bytes(requests)) / kInstallations;
    }
  }
  const char* const kNames[] = {"first", "grown", "unchanged"};
  for (std::size_t p = 0; p < passes.size(); ++p) {
    const std::string name = kNames[p];
    state.counters[name + "_percent"] = passes[p].percent;
    state.counters[name + "_share"] = 100.0 * passes[p].reached / kInstallations;
    state.counters[name + "_kept"] = passes[p].kept_reached ? 1 : 0;
    state.counters[name + "_requests"] = passes[p].requests;
    state.counters[name + "_bytes"] = passes[p].bytes;
    state.counters[name + "_check_ms"] = passes[p].ms;
  }
}
BENCHMARK(BM_Rollout)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace handover::bench
