// The servers that tests/net/serve.py starts on the loopback address, as
// its environment names them; a test without them is skipped.
#ifndef HANDOVER_TESTS_NET_NET_ENV_H_
#define HANDOVER_TESTS_NET_NET_ENV_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace handover::testutil {

inline std::string NetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Plain nginx, nginx over TLS, the same over TLS with a certificate of a CA
// nobody trusts and with one of the test CA for another name, the
// misbehaving server, the test CA and the web root they serve.
struct Servers {
  std::string http = NetEnv("HANDOVER_TEST_HTTP");
  std::string https = NetEnv("HANDOVER_TEST_HTTPS");
  std::string https_other_ca = NetEnv("HANDOVER_TEST_HTTPS_OTHER_CA");
  std::string https_other_name = NetEnv("HANDOVER_TEST_HTTPS_OTHER_NAME");
  std::string odd = NetEnv("HANDOVER_TEST_ODD");
  std::string ca = NetEnv("HANDOVER_TEST_CA");
  std::string root = NetEnv("HANDOVER_TEST_WEB_ROOT");
  // Under Wine the system's store trusts the test CA for the run
  // (trust_test_ca.cpp), and WinHTTP takes no CA file.
  bool ca_trusted = NetEnv("HANDOVER_TEST_CA_TRUSTED") == "1";
  bool present() const { return !http.empty() && !root.empty(); }
  // The CA file a request names to trust the test CA: none where the
  // system's store does.
  std::string ca_file() const { return ca_trusted ? std::string() : ca; }
};

#define HANDOVER_NEED_SERVERS(servers) \
  if (!(servers).present()) GTEST_SKIP() << "run by tests/net/serve.py"

}  // namespace handover::testutil

#endif  // HANDOVER_TESTS_NET_NET_ENV_H_
