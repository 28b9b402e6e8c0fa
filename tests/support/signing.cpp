/*
 * Plays the publisher for tests: ReleaseOf builds a manifest and SignatureFile signs a text with a
 * SigningKey's private half. A failing key, digest or signing call marks the running test as
 * failed, and the code goes on.
 */
#include "support/signing.h"

#include <gtest/gtest.h>

#include "os/os.h"
#include "release/manifest.h"
#include "release/sha256.h"

namespace handover::testutil {

SigningKey::SigningKey() { EXPECT_TRUE(MakeP256Key(&private_key, &public_key)); }

std::string Sha256(const std::string& data) {
  std::string digest;
  EXPECT_TRUE(release::Sha256OfText(data, &digest));
  return digest;
}

release::Manifest ReleaseOf(const std::string& version,
                            const std::map<std::string, std::string>& files) {
  release::Manifest m;
  m.app = "com.example.app";
  m.channel = "stable";
  m.version = version;
  m.expires = CurrentUnixTime() + 86400;
  m.notes = "notes of " + version;
  for (const auto& [path, content] : files) {
    // Content "abc" is listed with size 3 and the digest of those bytes; the map yields the files
    // in path order.
    if (content != "<dir>") m.files.push_back({path, content.size(), Sha256(content)});
  }
  return m;
}

std::string SignatureFile(const SigningKey& key, const std::string& text) {
  std::string signature;
  EXPECT_TRUE(SignP256(key.private_key, text, &signature));
  return release::SignatureText(signature);
}

}  // namespace handover::testutil
