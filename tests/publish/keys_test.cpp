// The key files' text: what keygen writes is read back, and every other
// text is refused rather than taken for another key.
#include "publish/keys.h"

#include <gtest/gtest.h>

#include <string>

#include "os/os.h"
#include "release/manifest.h"

namespace handover::publish {
namespace {

// Both halves as the bytes that MakeP256Key gives. The tests make the text forms from these.
struct KeyPair {
  std::string private_key, public_key;
};

// EXPECT_TRUE, because ASSERT_TRUE cannot be used in a function that returns a value. A failure is
// recorded, and the caller goes on with whatever the pair holds.
KeyPair NewKey() {
  KeyPair pair;
  EXPECT_TRUE(MakeP256Key(&pair.private_key, &pair.public_key));
  return pair;
}

TEST(PublishKeys, WhatKeygenWritesIsReadBack) {
  const KeyPair key = NewKey();
  std::string private_key, public_key;
  ASSERT_TRUE(ParsePrivateKeyText(PrivateKeyText(key.private_key), &private_key));
  EXPECT_EQ(private_key, key.private_key);
  EXPECT_EQ(PublicKeyOf(private_key), key.public_key);

  // Each form that --key and --next-key take names the same public key.
  std::string crlf = PrivateKeyText(key.private_key);
  // Only the first line end becomes CRLF, so the text mixes both kinds and the parser has to take
  // either.
  crlf.replace(crlf.find('\n'), 1, "\r\n");
  const std::string hex = release::ToHex(key.public_key);
  std::string upper = hex;
  // The cast to unsigned char is needed: std::toupper is undefined for a negative char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& text :
       {PublicKeyInitializer(key.public_key), PrivateKeyText(key.private_key), crlf, hex,
        "  " + hex + "\r\n", upper}) {
    ASSERT_TRUE(ParsePublicKeyText(text, &public_key)) << text;
    EXPECT_EQ(public_key, key.public_key) << text;
  }
}

TEST(PublishKeys, TheInitializerIsTheArrayTheLibraryTakes) {
  // Sixty-four equal bytes give an output known in advance, so its last nine characters can be
  // compared literally.
  const std::string text = PublicKeyInitializer(std::string(64, '\x01'));
  EXPECT_NE(text.find("static const unsigned char kReleaseKey[HANDOVER_PUBLIC_KEY_SIZE] = {"),
            std::string::npos);
  EXPECT_NE(text.find("0x01, 0x01"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 9), ", 0x01};\n");  // no comma after the last
}

TEST(PublishKeys, RefusesEveryOtherText) {
  const KeyPair key = NewKey();
  const std::string hex = release::ToHex(key.public_key);
  const std::string initializer = PublicKeyInitializer(key.public_key);
  const std::string private_text = PrivateKeyText(key.private_key);
  struct Case {
    const char* what;
    std::string text;
  };
  // Most of these are one step away from a valid text. Dropping two hex digits leaves 63 bytes,
  // while "not hex" swaps one digit for a "g" and keeps the length, so a check of the length alone
  // would let it through. Cutting the initializer at its last ", 0x" and closing it again leaves
  // well-formed C with one number too few.
  const Case cases[] = {
      {"empty", ""},
      {"a byte short", hex.substr(2)},
      {"a byte more", hex + "00"},
      {"not hex", hex.substr(1) + "g"},
      {"two keys", hex + "\n" + hex},
      {"an initializer a byte short", initializer.substr(0, initializer.rfind(", 0x")) + "};"},
      {"an initializer with a longer number", "{0x1234, " + initializer + "}"},
      {"a private key without its header", private_text.substr(private_text.find('\n') + 1)},
      {"a private key cut short", private_text.substr(0, private_text.size() - 3) + "\n"},
      {"another header", "handover-private-key 2\n" + release::ToHex(key.private_key) + "\n"},
  };
  for (const Case& c : cases) {
    std::string public_key;
    EXPECT_FALSE(ParsePublicKeyText(c.text, &public_key)) << c.what;
  }
  std::string private_key;
  // A public key's hex must not pass for a private key, and a private key's text that lost just
  // its last character is refused too.
  EXPECT_FALSE(ParsePrivateKeyText(hex, &private_key));
  EXPECT_FALSE(ParsePrivateKeyText(private_text.substr(0, private_text.size() - 1), &private_key));
}

}  // namespace
}  // namespace handover::publish
