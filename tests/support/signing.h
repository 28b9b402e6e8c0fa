// Releases signed as the publishing tool signs them, for the tests that
// play the publisher: a key pair of the test's own, the digest that names
// a file, a manifest's signature file.
#ifndef HANDOVER_TESTS_SUPPORT_SIGNING_H_
#define HANDOVER_TESTS_SUPPORT_SIGNING_H_

#include <map>
#include <string>

#include "release/manifest.h"

namespace handover::testutil {

// A P-256 key pair made for the test.
struct SigningKey {
  SigningKey();
  // The public key as handover_open_release takes it.
  const unsigned char* Bytes() const {
    return reinterpret_cast<const unsigned char*>(public_key.data());
  }

  std::string private_key, public_key;
};

// The SHA-256 of `data`, as a manifest lists a file and a feed names it.
std::string Sha256(const std::string& data);

// A release of the application's files `files` (relative path to
// content; "<dir>" marks a folder, which a release does not list), with
// notes, good for a day.
release::Manifest ReleaseOf(const std::string& version,
                            const std::map<std::string, std::string>& files);

// The signature file of `text` signed with `key` (the `.sig` beside it).
std::string SignatureFile(const SigningKey& key, const std::string& text);

}  // namespace handover::testutil

#endif  // HANDOVER_TESTS_SUPPORT_SIGNING_H_
