// The seam's HTTP GET against nginx and a misbehaving server on the
// loopback address: conditions, ranges, every bound, redirects, TLS with the
// test CA, cancelling, and a fetch failed by the test backend.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/net_env.h"
#include "os/os.h"
#include "os/test/fault_injection.h"
#include "support/temp_dir.h"

namespace handover {
namespace {

using testutil::Servers;

// Everything one request left behind. It also serves as the context of both callbacks, so they
// must be given a Fetched.
struct Fetched {
  bool ok = false;
  HttpResponse response;
  std::string body;
  std::vector<std::uint64_t> progress;
};

// The default body sink. Pieces arrive in order and are appended; returning true lets the transfer
// go on, false cancels it.
bool Collect(void* context, const void* data, std::size_t size) {
  static_cast<Fetched*>(context)->body.append(static_cast<const char*>(data), size);
  return true;
}
// Keeps each progress value once while it repeats, so the last entry is the final count of bytes.
bool Track(void* context, std::uint64_t done, std::uint64_t) {
  auto* fetched = static_cast<Fetched*>(context);
  if (fetched->progress.empty() || fetched->progress.back() != done) {
    fetched->progress.push_back(done);
  }
  return true;
}

// Works on its own copy of the request, because the context has to point at the local result. That
// pointer is good only until this returns, so a request must not be reused with it. Callbacks the
// test has set itself are left alone.
Fetched Get(HttpRequest request) {
  Fetched fetched;
  request.context = &fetched;
  if (request.body == nullptr) request.body = Collect;
  if (request.progress == nullptr) request.progress = Track;
  fetched.ok = HttpGet(request, &fetched.response);
  return fetched;
}

// The servers over plain HTTP need this explicit permission; without it the request ends with
// kPlainRefused.
HttpRequest Plain(const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.allow_plain_http = true;
  return request;
}

class HttpGetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping returns from SetUp at once, so nothing is written when there is no web root.
    HANDOVER_NEED_SERVERS(servers_);
    content_.assign(300000, '\0');
    // The bytes go 0, 7, 14 and so on and repeat only after 251 positions. A block lost, doubled
    // or shifted by a power of two therefore changes the content.
    for (std::size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<char>(i * 7 % 251);
    testutil::WriteBytes(servers_.root + "/file.bin", content_);
  }
  Servers servers_;
  std::string content_;
};

// The first answer supplies the validators for the conditional requests, so the order matters.
TEST_F(HttpGetTest, AWholeFileWithItsValidatorsThenNotModifiedOnEitherCondition) {
  const Fetched whole = Get(Plain(servers_.http + "/file.bin"));
  ASSERT_TRUE(whole.ok) << static_cast<int>(whole.response.failure);
  EXPECT_EQ(whole.response.status, 200);
  EXPECT_EQ(whole.body, content_);
  EXPECT_EQ(whole.response.received, content_.size());
  EXPECT_TRUE(whole.response.has_length);
  EXPECT_EQ(whole.response.length, content_.size());
  ASSERT_FALSE(whole.response.etag.empty());
  ASSERT_FALSE(whole.response.last_modified.empty());
  ASSERT_FALSE(whole.progress.empty());
  EXPECT_EQ(whole.progress.back(), content_.size());

  HttpRequest by_tag = Plain(servers_.http + "/file.bin");
  by_tag.if_none_match = whole.response.etag;
  HttpRequest by_date = Plain(servers_.http + "/file.bin");
  by_date.if_modified_since = whole.response.last_modified;
  for (const HttpRequest& request : {by_tag, by_date}) {
    const Fetched again = Get(request);
    // A 304 counts as a successful fetch with an empty body; the caller has to look at the status
    // to tell it from a 200.
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.response.status, 304);
    EXPECT_EQ(again.body, "");
  }
  // Another tag: the file again.
  by_tag.if_none_match = "\"other\"";
  EXPECT_EQ(Get(by_tag).response.status, 200);
}

TEST_F(HttpGetTest, ARangeFromAnOffsetGivesTheRest) {
  HttpRequest request = Plain(servers_.http + "/file.bin");
  request.range_from = 123457;
  const Fetched rest = Get(request);
  ASSERT_TRUE(rest.ok);
  EXPECT_EQ(rest.response.status, 206);
  EXPECT_EQ(rest.response.range_start, 123457u);
  // The offset is the first byte wanted, counted from 0: the rest is 300000 - 123457 = 176543
  // bytes.
  EXPECT_EQ(rest.body, content_.substr(123457));
}

TEST_F(HttpGetTest, ACutConnectionIsBrokenAndResumesByRange) {
  const std::string url = servers_.odd + "/cut/file.bin";
  const Fetched cut = Get(Plain(url));
  EXPECT_FALSE(cut.ok);
  EXPECT_EQ(cut.response.failure, HttpFailure::kBroken);
  // What came before the break has already reached the sink: 150000 of 300000 bytes. That count is
  // also the offset to resume from.
  EXPECT_EQ(cut.body, content_.substr(0, content_.size() / 2));
  HttpRequest resume = Plain(url);
  resume.range_from = cut.body.size();
  const Fetched rest = Get(resume);
  ASSERT_TRUE(rest.ok);
  EXPECT_EQ(rest.response.status, 206);
  EXPECT_EQ(cut.body + rest.body, content_);
}

TEST_F(HttpGetTest, EachBoundEndsTheRequestWithItsOwnFailure) {
  struct Case {
    const char* name;
    std::string url;
    std::uint64_t limit;
    std::uint32_t max_redirects;
    bool allow_plain;
    HttpFailure failure;
  };
  const std::uint64_t kAll = UINT64_MAX;
  const std::string ftp = "ftp://127.0.0.1/file.bin";
  // The first case can be refused by its announced length, one byte over the limit of 299999. The
  // endless body has to be stopped by counting, at 1048576 bytes. The last address uses a loopback
  // port where no server is expected.
  const std::vector<Case> cases = {
      {"longer than the limit, by its length", servers_.http + "/file.bin", content_.size() - 1, 5,
       true, HttpFailure::kTooLarge},
      {"an endless body", servers_.odd + "/endless/x", 1 << 20, 5, true, HttpFailure::kTooLarge},
      {"a redirect loop", servers_.http + "/loop", kAll, 5, true, HttpFailure::kRedirects},
      {"one redirect, none allowed", servers_.http + "/moved/file.bin", kAll, 0, true,
       HttpFailure::kRedirects},
      {"plain, not asked for", servers_.http + "/file.bin", kAll, 5, false,
       HttpFailure::kPlainRefused},
      {"another scheme", ftp, kAll, 5, true, HttpFailure::kBadAddress},
      {"no server", "http://127.0.0.1:1/file.bin", kAll, 5, true, HttpFailure::kConnect},
  };
  for (const Case& c : cases) {
    HttpRequest request = Plain(c.url);
    request.limit = c.limit;
    request.max_redirects = c.max_redirects;
    request.allow_plain_http = c.allow_plain;
    const Fetched fetched = Get(request);
    EXPECT_FALSE(fetched.ok) << c.name;
    EXPECT_EQ(fetched.response.failure, c.failure) << c.name;
    // The limit also binds what the sink is given, not only the final verdict.
    EXPECT_LE(fetched.body.size(), c.limit) << c.name;
    // A refused connection is the system's failure, and says which.
    if (c.failure == HttpFailure::kConnect) {
      EXPECT_NE(fetched.response.system_error, 0) << c.name;
    }
  }
  // The limit exactly: the whole file.
  HttpRequest exact = Plain(servers_.http + "/file.bin");
  // The limit is inclusive: 300000 bytes pass a limit of 300000, while 299999 failed above.
  exact.limit = content_.size();
  EXPECT_TRUE(Get(exact).ok);
  // A redirect followed within the bound.
  const Fetched moved = Get(Plain(servers_.http + "/moved/file.bin"));
  ASSERT_TRUE(moved.ok);
  EXPECT_EQ(moved.body, content_);
}

// A server that sends nothing and one that sends too little fall under the same minimum rate, so
// both must end with the same failure.
TEST_F(HttpGetTest, AStallAndASlowTrickleEndAsTooSlow) {
  for (const char* path : {"/stall/file.bin", "/slow/file.bin"}) {
    HttpRequest request = Plain(servers_.odd + std::string(path));
    request.min_rate = 1000;
    request.min_rate_seconds = 2;
    const Fetched fetched = Get(request);
    EXPECT_FALSE(fetched.ok) << path;
    EXPECT_EQ(fetched.response.failure, HttpFailure::kTooSlow)
        << path << ": " << fetched.response.error;
  }
}

TEST_F(HttpGetTest, AStatusOtherThanSuccessIsAResponseWithItsBodyUnread) {
  const Fetched missing = Get(Plain(servers_.http + "/none.bin"));
  // Success here means that a response came, whatever its status.
  EXPECT_TRUE(missing.ok);
  EXPECT_EQ(missing.response.status, 404);
  EXPECT_EQ(missing.body, "");
}

TEST_F(HttpGetTest, TheSinkOrTheProgressCancels) {
  HttpRequest by_sink = Plain(servers_.http + "/file.bin");
  by_sink.body = [](void*, const void*, std::size_t) { return false; };
  HttpRequest by_progress = Plain(servers_.http + "/file.bin");
  // Lets calls through while no byte has come and cancels at the first one that reports data.
  by_progress.progress = [](void*, std::uint64_t done, std::uint64_t) { return done == 0; };
  for (const HttpRequest& request : {by_sink, by_progress}) {
    const Fetched fetched = Get(request);
    EXPECT_FALSE(fetched.ok);
    EXPECT_EQ(fetched.response.failure, HttpFailure::kCancelled);
  }
}

TEST_F(HttpGetTest, TlsWithTheTestCaAndNeverDownToPlainByARedirect) {
  HttpRequest request;
  request.url = servers_.https + "/file.bin";
  request.ca_file = servers_.ca_file();
  const Fetched secure = Get(request);
  // Tested before anything else about the result, since a system that takes no CA file cannot run
  // the rest.
  if (secure.response.failure == HttpFailure::kUnsupported) {
    GTEST_SKIP() << "this system's HTTP trusts its own store only: run by handover_trust_test_ca";
  }
  ASSERT_TRUE(secure.ok) << static_cast<int>(secure.response.failure) << " "
                         << secure.response.error;
  EXPECT_EQ(secure.body, content_);
  request.url = servers_.https + "/to-plain/file.bin";
  // Permission for plain HTTP covers an address given as plain. It does not allow a redirect to
  // leave TLS, so both settings must fail alike.
  for (bool allow_plain : {false, true}) {
    request.allow_plain_http = allow_plain;
    const Fetched fetched = Get(request);
    EXPECT_FALSE(fetched.ok);
    EXPECT_EQ(fetched.response.failure, HttpFailure::kInsecureRedirect) << allow_plain;
    EXPECT_EQ(fetched.body, "");
  }
}

TEST_F(HttpGetTest, ACertificateNotOfATrustedCaOrNotForTheHostIsRefused) {
  struct Case {
    std::string server, ca_file;
  };
  std::vector<Case> cases = {{servers_.https_other_ca, servers_.ca_file()},
                             {servers_.https_other_name, servers_.ca_file()}};
  // Natively the test server's own too, without the CA: the system's store
  // does not know it.
  if (!servers_.ca_trusted) cases.push_back({servers_.https, ""});
  for (const Case& c : cases) {
    HttpRequest request;
    request.url = c.server + "/file.bin";
    request.ca_file = c.ca_file;
    const Fetched fetched = Get(request);
    if (fetched.response.failure == HttpFailure::kUnsupported) {
      GTEST_SKIP() << "this system's HTTP trusts its own store only: run by handover_trust_test_ca";
    }
    EXPECT_FALSE(fetched.ok) << request.url;
    EXPECT_EQ(fetched.response.failure, HttpFailure::kTls) << request.url;
    // The TLS library's own error code must come along with the general failure.
    EXPECT_NE(fetched.response.error, 0) << request.url;
    EXPECT_EQ(fetched.body, "");
  }
}

TEST_F(HttpGetTest, TheTestBackendFailsTheKthFetch) {
  fake::InstallTestBackend();
  fake::FaultPlan plan;
  plan.kinds = fake::kNetworkCalls;
  // Counts matching calls from 1. Only the second fetch fails; the third goes through again.
  plan.k = 2;
  fake::SetFaultPlan(plan);
  const std::string url = servers_.http + "/file.bin";
  EXPECT_TRUE(Get(Plain(url)).ok);
  const Fetched failed = Get(Plain(url));
  EXPECT_EQ(failed.response.failure, HttpFailure::kConnect);
  EXPECT_EQ(failed.body, "");
  EXPECT_TRUE(Get(Plain(url)).ok);
  // The failed fetch is recorded too, so it sits at index 1 of three.
  ASSERT_EQ(fake::RecordedCalls().size(), 3u);
  EXPECT_EQ(fake::RecordedCalls()[1].path, url);
  EXPECT_STREQ(fake::CallKindName(fake::RecordedCalls()[1].kind), "http_get");
  fake::UninstallTestBackend();
}

}  // namespace
}  // namespace handover
