// The seam's hashes and signatures, natively through libcrypto and under
// Wine through bcrypt: the same answers for the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "os/os.h"
#include "support/temp_dir.h"

namespace handover {
namespace {

// Each two digits make one byte, so "ba78" gives 0xba and 0x78; an odd last digit is dropped, and
// std::stoi throws where a pair does not start with a hex digit.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// The piece size must be above zero, or the loop would never advance. The last piece is cut to
// what is left: a million bytes in pieces of 65536 end with one of 16960. Empty data skips the
// loop, so the digest comes from start and finish alone.
std::string Sha256Of(const std::string& data, std::size_t piece) {
  Sha256State state;
  EXPECT_TRUE(StartSha256(&state));
  for (std::size_t at = 0; at < data.size(); at += piece) {
    EXPECT_TRUE(AddToSha256(&state, data.data() + at, std::min(piece, data.size() - at)));
  }
  std::string digest;
  EXPECT_TRUE(FinishSha256(&state, &digest));
  return digest;
}

TEST(Crypto, Sha256OfKnownTextsInAnyPieces) {
  struct Case {
    std::string data;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // SHA-256 works on blocks of 64 bytes: pieces of 7 straddle the block borders, while 65536 is
    // a whole number of blocks.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      // One byte at a time would take a million calls for the long text; the short ones cover that
      // size.
      if (piece == 1 && c.data.size() > 1000) continue;
      EXPECT_EQ(Sha256Of(c.data, piece), FromHex(c.digest)) << c.data.size() << " in " << piece;
    }
  }
}

TEST(Crypto, Sha256OfFileReadsNoFileLargerThanItsLimit) {
  testutil::ScopedTempDir dir;
  const std::string path = dir.Join("data.bin");
  // One and a half pieces, so a reader that takes kCopyPieceSize at a time needs a second, shorter
  // read.
  const std::string data(3 * kCopyPieceSize / 2, 'x');
  testutil::WriteBytes(path, data);
  std::uint64_t size = 0;
  std::string digest;
  int error = -1;
  ASSERT_TRUE(Sha256OfFile(path, data.size(), &size, &digest, &error));
  EXPECT_EQ(size, data.size());
  EXPECT_EQ(digest, Sha256Of(data, 65536));

  // Set to -1 so that the 0 expected below must have been written by the call. A file over the
  // limit fails with error 0, its real size and an empty digest, which tells it apart from a file
  // that can't be read, where the error is not 0.
  error = -1;
  EXPECT_FALSE(Sha256OfFile(path, data.size() - 1, &size, &digest, &error));
  EXPECT_EQ(size, data.size());
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(digest.empty());

  EXPECT_FALSE(Sha256OfFile(dir.Join("missing"), 100, &size, &digest, &error));
  EXPECT_NE(error, 0);
  EXPECT_FALSE(Sha256OfFile(dir.Join(""), 100, &size, &digest, &error));
  EXPECT_NE(error, 0);
}

// The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9. Unlike Sha256OfFile,
// a file that is too large sets a nonzero error here, and the text left in the output by the call
// before is cleared.
TEST(Crypto, ReadSmallFileReadsNoFileLargerThanItsLimit) {
  testutil::ScopedTempDir dir;
  const std::string path = dir.Join("manifest");
  testutil::WriteBytes(path, "0123456789");
  std::string out;
  int error = 0;
  ASSERT_TRUE(ReadSmallFile(path, 10, &out, &error));
  EXPECT_EQ(out, "0123456789");
  ASSERT_TRUE(ReadSmallFile(path, 16u << 20, &out, &error));
  EXPECT_EQ(out, "0123456789");
  EXPECT_FALSE(ReadSmallFile(path, 9, &out, &error));
  EXPECT_NE(error, 0);
  EXPECT_TRUE(out.empty());
  testutil::WriteBytes(dir.Join("empty"), "");
  // An empty file fits even a limit of zero and counts as success, not as a failed read.
  ASSERT_TRUE(ReadSmallFile(dir.Join("empty"), 0, &out, &error));
  EXPECT_EQ(out, "");
  error = 0;
  EXPECT_FALSE(ReadSmallFile(dir.Join(""), 100, &out, &error));
  EXPECT_NE(error, 0);
}

// What staging from a release relies on: a copy shows each piece before
// it is written and reads no more of its source than its limit.
TEST(Crypto, CopyShowsEveryPieceAndReadsNoFurtherThanItsLimit) {
  testutil::ScopedTempDir dir;
  const std::string from = dir.Join("from");
  const std::string data = std::string(kCopyPieceSize, 'a') + std::string(1000, 'b');
  // The source is 16 bytes longer than the limit set below; the copy still succeeds and just stops
  // there.
  testutil::WriteBytes(from, data + "beyond the limit");
  // The callback captures nothing and reaches this state through the context pointer, so it must
  // outlive the copy.
  struct Seen {
    Sha256State hash;
    std::uint64_t bytes = 0;
  } seen;
  ASSERT_TRUE(StartSha256(&seen.hash));
  CopyProgress progress;
  progress.context = &seen;
  progress.piece = [](void* context, const void* piece, std::size_t size) {
    Seen* s = static_cast<Seen*>(context);
    s->bytes += size;
    AddToSha256(&s->hash, piece, size);
  };
  progress.limit = data.size();
  int error = 0;
  ASSERT_TRUE(CopyWholeFile(from, dir.Join("to"), &progress, &error));
  std::string digest;
  ASSERT_TRUE(FinishSha256(&seen.hash, &digest));
  EXPECT_EQ(seen.bytes, data.size());
  // Equal digests show that the pieces came in order and unchanged; the piece size used here makes
  // no difference to the hash.
  EXPECT_EQ(digest, Sha256Of(data, 4096));
  EXPECT_EQ(testutil::ReadBytes(dir.Join("to")), data);
}

// Made with the openssl command: its key, its signature of the message in
// DER turned into r and s.
const char kPublicKey[] =
    "575bd5d50e5d68910ddb50a0e9cf1e23c6283845db755448bcacfe11cfc2c5a5"
    "9fba436c717b8214660aaf4436554754eb345876cfde8ae6516f84a0fb158248";
const char kSignature[] =
    "f4e83c20c3c36ddc03b1ee84d2b2de60440f06ca836996dd0a4307341bbc5806"
    "e31e6f4afba7476008c157011fbc4ae7a2a1765dcac2dc28efdbd8308e708126";
// The newline at the end is part of the signed bytes, so the signature fails without it.
const char kMessage[] = "handover release 1\n";

TEST(Crypto, VerifiesAnotherToolsSignatureAndRefusesEveryChange) {
  const std::string key = FromHex(kPublicKey);
  const std::string signature = FromHex(kSignature);
  EXPECT_TRUE(VerifyP256Signature(key, kMessage, signature));

  std::string other_message = kMessage;
  other_message[0] = 'H';
  std::string flipped = signature;
  // The signature is r and then s, 32 bytes each, so byte 40 lies in s. The key's last byte, 63,
  // belongs to its second coordinate, and changing that alone takes the point off the curve.
  flipped[40] = static_cast<char>(flipped[40] ^ 1);
  std::string off_curve = key;
  off_curve[63] = static_cast<char>(off_curve[63] ^ 1);
  struct Case {
    const char* what;
    std::string key, message, signature;
  };
  // Each case spoils one argument and keeps the other two right, so a refusal can only come from
  // that one. ECDSA allows neither r nor s to be zero, hence the last case.
  const Case refused[] = {
      {"changed message", key, other_message, signature},
      {"changed signature", key, kMessage, flipped},
      {"signature cut short", key, kMessage, signature.substr(0, 63)},
      {"no signature", key, kMessage, ""},
      {"key off the curve", off_curve, kMessage, signature},
      {"key cut short", key.substr(0, 32), kMessage, signature},
      {"zero signature", key, kMessage, std::string(64, '\0')},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(VerifyP256Signature(c.key, c.message, c.signature)) << c.what;
  }
}

TEST(Crypto, NewKeysSignWhatOnlyTheirPublicHalfVerifies) {
  std::string private_key, public_key, other_private, other_public;
  ASSERT_TRUE(MakeP256Key(&private_key, &public_key));
  ASSERT_TRUE(MakeP256Key(&other_private, &other_public));
  EXPECT_EQ(private_key.size(), kP256PrivateKeySize);
  // A private key starts with its public half, so the public key can be cut from it.
  EXPECT_EQ(public_key, private_key.substr(0, kP256PublicKeySize));
  EXPECT_NE(public_key, other_public);

  const std::string message = "version 2\nfile ...\n";
  std::string signature;
  ASSERT_TRUE(SignP256(private_key, message, &signature));
  EXPECT_EQ(signature.size(), kP256SignatureSize);
  EXPECT_TRUE(VerifyP256Signature(public_key, message, signature));
  EXPECT_FALSE(VerifyP256Signature(other_public, message, signature));
  EXPECT_FALSE(VerifyP256Signature(public_key, message + " ", signature));
  // A key one byte short is refused, and the signature left from the successful call above is
  // cleared.
  EXPECT_FALSE(SignP256(private_key.substr(1), message, &signature));
  EXPECT_TRUE(signature.empty());
}

TEST(Crypto, ClockIsPastTheTimeThisWasWritten) {
  // Counted in seconds since 1970, so a clock that gives zero on failure is caught too.
  EXPECT_GT(CurrentUnixTime(), 1767225600);  // 2026-01-01
}

}  // namespace
}  // namespace handover
