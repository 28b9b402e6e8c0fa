#include "support/signing.h"

#include <gtest/gtest.h>

#include "os/os.h"
#include "release/manifest.h"

namespace handover::testutil {

SigningKey::SigningKey() { EXPECT_TRUE(MakeP256Key(&private_key, &public_key)); }

std::string Sha256(const std::string& data) {
  Sha256State state;
  std::string digest;
  EXPECT_TRUE(StartSha256(&state));
  EXPECT_TRUE(AddToSha256(&state, data.data(), data.size()));
  EXPECT_TRUE(FinishSha256(&state, &digest));
  return digest;
}

std::string SignatureFile(const SigningKey& key, const std::string& text) {
  std::string signature;
  EXPECT_TRUE(SignP256(key.private_key, text, &signature));
  return release::SignatureText(signature);
}

}  // namespace handover::testutil
