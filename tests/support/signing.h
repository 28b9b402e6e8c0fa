// Releases signed as the publishing tool signs them, for the tests that
// play the publisher: a key pair of the test's own, the digest that names
// a file, a manifest's signature file.
#ifndef HANDOVER_TESTS_SUPPORT_SIGNING_H_
#define HANDOVER_TESTS_SUPPORT_SIGNING_H_

#include <string>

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

// The signature file of `text` signed with `key` (the `.sig` beside it).
std::string SignatureFile(const SigningKey& key, const std::string& text);

}  // namespace handover::testutil

#endif  // HANDOVER_TESTS_SUPPORT_SIGNING_H_
