// Hashes, ECDSA P-256 signatures and the clock on POSIX, through OpenSSL's
// libcrypto (EVP). The seam's keys and signatures are raw numbers; OpenSSL
// takes a point as 04 || X || Y and a signature in DER, converted here.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/posix/posix_backend.h"

namespace handover {
namespace {

// The width of X, Y, r, s and the secret number alike. A public key is X || Y, 64 bytes; a private
// key is those 64 bytes followed by the secret, 96 in all.
constexpr std::size_t kCoordinateSize = 32;

// These deleters let unique_ptr release the OpenSSL objects on every early return.
struct FreeMd {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct FreeKey {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct FreeKeyContext {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct FreeBuild {
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct FreeParams {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct FreeNumber {
  // Wipes the number before freeing it, since `Number` holds secret keys.
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
struct FreeSignature {
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, FreeMd>;
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, FreeKeyContext>;
using Number = std::unique_ptr<BIGNUM, FreeNumber>;

const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// A P-256 key from its raw public point and, for a private key, its secret.
Key LoadKey(const std::string& public_point, const std::string* secret) {
  std::string point = "\x04" + public_point;
  std::unique_ptr<OSSL_PARAM_BLD, FreeBuild> build(OSSL_PARAM_BLD_new());
  // The builder keeps only pointers to what is pushed, so `d` and `point` have to live until
  // OSSL_PARAM_BLD_to_param has copied them.
  Number d;
  if (build == nullptr) return nullptr;
  bool ok = OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1",
                                            0) == 1 &&
            OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                             point.size()) == 1;
  if (ok && secret != nullptr) {
    d.reset(BN_bin2bn(Bytes(*secret), static_cast<int>(secret->size()), nullptr));
    ok =
        d != nullptr && OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) == 1;
  }
  if (!ok) return nullptr;
  std::unique_ptr<OSSL_PARAM, FreeParams> params(OSSL_PARAM_BLD_to_param(build.get()));
  KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (params == nullptr || context == nullptr || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key,
                        secret != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) != 1) {
    return nullptr;
  }
  return Key(key);
}

// A number as exactly `size` big-endian bytes.
bool AppendNumber(const BIGNUM* number, std::string* out) {
  unsigned char bytes[kCoordinateSize];
  // Pads with zeros on the left: 5 becomes 31 zero bytes and 05. Without the padding, an r with a
  // leading zero byte would come out short and shift s out of its place.
  if (BN_bn2binpad(number, bytes, sizeof bytes) != static_cast<int>(sizeof bytes)) return false;
  out->append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  return true;
}

}  // namespace

// The context travels in `state->os` as an integer and belongs to the state until
// PosixFinishSha256 frees it, so each successful start needs a finish. After a failed start the 0
// makes the other two calls return false.
bool PosixStartSha256(Sha256State* state) {
  MdContext context(EVP_MD_CTX_new());
  if (context == nullptr || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    state->os = 0;
    return false;
  }
  state->os = reinterpret_cast<std::intptr_t>(context.release());
  return true;
}

bool PosixAddToSha256(Sha256State* state, const void* data, std::size_t size) {
  auto* context = reinterpret_cast<EVP_MD_CTX*>(state->os);
  return context != nullptr && EVP_DigestUpdate(context, data, size) == 1;
}

bool PosixFinishSha256(Sha256State* state, std::string* digest) {
  // Takes the context back and frees it whatever happens next. With `os` set to 0, a second finish
  // fails instead of freeing it twice.
  MdContext context(reinterpret_cast<EVP_MD_CTX*>(state->os));
  state->os = 0;
  digest->clear();
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (context == nullptr || EVP_DigestFinal_ex(context.get(), bytes, &size) != 1 ||
      size != kSha256Size) {
    return false;
  }
  digest->assign(reinterpret_cast<const char*>(bytes), size);
  return true;
}

bool PosixSha256OfFile(const std::string& path, std::uint64_t limit, std::uint64_t* size,
                       std::string* digest, int* error) {
  digest->clear();
  *size = 0;
  struct stat st;
  const int fd = PosixOpenFileToRead(path, &st, error);
  if (fd < 0) return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  // Too large is told apart from a read failure by `error` 0, with `size` giving the real size: a
  // file of 150 bytes under a limit of 100 returns false, 150 and 0.
  if (*size > limit) {
    *error = 0;
    close(fd);
    return false;
  }
  Sha256State state;
  bool ok = PosixStartSha256(&state);
  std::vector<char> buffer(kCopyPieceSize);
  std::uint64_t done = 0;
  // The size was taken before reading, so the count is held to `limit` here as well, in case the
  // file grows meanwhile.
  while (ok && done < limit) {
    const ssize_t n = read(fd, buffer.data(), std::min<std::uint64_t>(buffer.size(), limit - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *error = errno;
    if (n <= 0) {
      // End of file is success even if the file has shrunk; `size` then tells the bytes that were
      // hashed.
      ok = n == 0;
      break;
    }
    ok = PosixAddToSha256(&state, buffer.data(), static_cast<std::size_t>(n));
    done += static_cast<std::uint64_t>(n);
  }
  close(fd);
  *size = done;
  // The finish comes first because it frees the context; with `ok` in front, a failed read would
  // skip it. `digest` may therefore be filled although the result is false.
  return PosixFinishSha256(&state, digest) && ok;
}

bool PosixVerifyP256Signature(const std::string& public_key, const std::string& message,
                              const std::string& signature) {
  // The sizes must be checked first, as the code below reads two full 32-byte numbers from the
  // signature without looking at its length.
  if (public_key.size() != kP256PublicKeySize || signature.size() != kP256SignatureSize) {
    return false;
  }
  Key key = LoadKey(public_key, nullptr);
  if (key == nullptr) return false;
  // r and s into DER, which OpenSSL verifies.
  std::unique_ptr<ECDSA_SIG, FreeSignature> sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(Bytes(signature), kCoordinateSize, nullptr);
  BIGNUM* s = BN_bin2bn(Bytes(signature) + kCoordinateSize, kCoordinateSize, nullptr);
  // Once ECDSA_SIG_set0 succeeds, `sig` owns r and s. Until then they are freed by hand, and
  // BN_free accepts null.
  if (sig == nullptr || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* der = nullptr;
  // Given a null pointer, OpenSSL allocates the DER buffer itself, hence the OPENSSL_free below.
  const int der_size = i2d_ECDSA_SIG(sig.get(), &der);
  if (der_size <= 0) return false;
  MdContext context(EVP_MD_CTX_new());
  // The message goes in whole, since EVP hashes it with SHA-256 itself. A wrong signature gives 0
  // and an error may give a negative value, so only 1 counts as good.
  const bool good =
      context != nullptr &&
      EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
      EVP_DigestVerify(context.get(), der, static_cast<std::size_t>(der_size), Bytes(message),
                       message.size()) == 1;
  OPENSSL_free(der);
  return good;
}

bool PosixSignP256(const std::string& private_key, const std::string& message,
                   std::string* signature) {
  signature->clear();
  if (private_key.size() != kP256PrivateKeySize) return false;
  // The private key starts with its public point; what follows is the secret number.
  const std::string secret = private_key.substr(kP256PublicKeySize);
  Key key = LoadKey(private_key.substr(0, kP256PublicKeySize), &secret);
  MdContext context(EVP_MD_CTX_new());
  std::size_t der_size = 0;
  // With no output buffer, EVP_DigestSign only tells the largest size the DER may take. The second
  // call signs and sets `der_size` to the length actually used, which can be smaller.
  if (key == nullptr || context == nullptr ||
      EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &der_size, Bytes(message), message.size()) != 1) {
    return false;
  }
  std::string der(der_size, '\0');
  auto* der_bytes = reinterpret_cast<unsigned char*>(der.data());
  if (EVP_DigestSign(context.get(), der_bytes, &der_size, Bytes(message), message.size()) != 1) {
    return false;
  }
  // d2i_ECDSA_SIG moves the pointer it is given, so it gets a copy.
  const unsigned char* read = der_bytes;
  std::unique_ptr<ECDSA_SIG, FreeSignature> sig(
      d2i_ECDSA_SIG(nullptr, &read, static_cast<long>(der_size)));
  if (sig == nullptr) return false;
  // Collected aside, so `signature` stays empty unless both numbers were converted.
  std::string raw;
  if (!AppendNumber(ECDSA_SIG_get0_r(sig.get()), &raw) ||
      !AppendNumber(ECDSA_SIG_get0_s(sig.get()), &raw)) {
    return false;
  }
  *signature = raw;
  return true;
}

bool PosixMakeP256Key(std::string* private_key, std::string* public_key) {
  private_key->clear();
  public_key->clear();
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (key == nullptr) return false;
  unsigned char point[1 + kP256PublicKeySize];
  std::size_t point_size = 0;
  BIGNUM* d = nullptr;
  if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point,
                                      &point_size) != 1 ||
      point_size != sizeof point || point[0] != 0x04 ||
      EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1) {
    return false;
  }
  // EVP_PKEY_get_bn_param allocated the number, because `d` was null; from here `secret` owns and
  // wipes it.
  Number secret(d);
  // Point first, then secret: the layout that PosixSignP256 takes apart.
  std::string pair(reinterpret_cast<const char*>(point + 1), kP256PublicKeySize);
  if (!AppendNumber(secret.get(), &pair)) return false;
  *public_key = pair.substr(0, kP256PublicKeySize);
  *private_key = pair;
  return true;
}

bool PosixRandomBytes(std::size_t size, std::string* out) {
  out->assign(size, '\0');
  // Returns before the first byte's address is taken, as there is none to fill.
  if (size == 0) return true;
  // RAND_bytes takes its count as an int. On failure the string is emptied, so that its zero
  // filling cannot pass for random bytes.
  if (size > static_cast<std::size_t>(INT_MAX) ||
      RAND_bytes(reinterpret_cast<unsigned char*>(&(*out)[0]), static_cast<int>(size)) != 1) {
    out->clear();
    return false;
  }
  return true;
}

// Wall-clock seconds since 1970, which can jump either way when the system clock is set.
std::int64_t PosixCurrentUnixTime() { return static_cast<std::int64_t>(time(nullptr)); }

}  // namespace handover
