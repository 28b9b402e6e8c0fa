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

// Plain nginx, nginx over TLS, the misbehaving server, the test CA and the
// web root they serve.
struct Servers {
  std::string http = NetEnv("HANDOVER_TEST_HTTP");
  std::string https = NetEnv("HANDOVER_TEST_HTTPS");
  std::string odd = NetEnv("HANDOVER_TEST_ODD");
  std::string ca = NetEnv("HANDOVER_TEST_CA");
  std::string root = NetEnv("HANDOVER_TEST_WEB_ROOT");
  bool present() const { return !http.empty() && !root.empty(); }
};

#define HANDOVER_NEED_SERVERS(servers) \
  if (!(servers).present()) GTEST_SKIP() << "run by tests/net/serve.py"

}  // namespace handover::testutil

#endif  // HANDOVER_TESTS_NET_NET_ENV_H_
