// Hashes, ECDSA P-256 signatures and the clock on Windows, through
// bcrypt.dll (CNG). Its key blobs hold the same raw numbers as the seam's
// keys (X, Y, then d) and its signatures are r then s, as the seam's.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "os/win32/win32_backend.h"
// After windows.h, which it needs.
#include <bcrypt.h>

namespace handover {
namespace {

// Bytes in one P-256 number. X, Y and d each take 32, so a public key is 64 bytes and a private
// one 96.
constexpr ULONG kCoordinateSize = 32;

// NTSTATUS is signed and its error codes are negative; zero and positive values count as success.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// An algorithm provider, closed at the end of its scope.
struct Provider {
  BCRYPT_ALG_HANDLE handle = nullptr;
  explicit Provider(LPCWSTR algorithm) {
    // The handle is put back to null on failure, so the destructor has nothing to close and users
    // can test it.
    if (!Succeeded(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0))) handle = nullptr;
  }
  ~Provider() {
    if (handle != nullptr) BCryptCloseAlgorithmProvider(handle, 0);
  }
  // A copy would close the same handle twice.
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
};

// A key, destroyed at the end of its scope.
struct KeyHandle {
  // Filled in from outside, by ImportKey or by key generation. Declare it after its Provider, so
  // that it is destroyed before the provider closes.
  BCRYPT_KEY_HANDLE handle = nullptr;
  KeyHandle() = default;
  ~KeyHandle() {
    if (handle != nullptr) BCryptDestroyKey(handle);
  }
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
};

// What a started hash holds.
struct Hash {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

// A key blob: its header, then the raw numbers.
std::vector<UCHAR> KeyBlob(ULONG magic, const std::string& numbers) {
  BCRYPT_ECCKEY_BLOB header;
  header.dwMagic = magic;
  // The size of one number, not of the whole key. The caller must pass numbers of the length that
  // the magic implies, as nothing here checks it.
  header.cbKey = kCoordinateSize;
  std::vector<UCHAR> blob(sizeof header + numbers.size());
  memcpy(blob.data(), &header, sizeof header);
  memcpy(blob.data() + sizeof header, numbers.data(), numbers.size());
  return blob;
}

bool ImportKey(const Provider& provider, LPCWSTR type, const std::vector<UCHAR>& blob,
               KeyHandle* key) {
  // A provider that failed to open is caught here, so callers need no check of their own. The
  // const_cast serves the API's parameter type.
  return provider.handle != nullptr &&
         Succeeded(BCryptImportKeyPair(provider.handle, nullptr, type, &key->handle,
                                       const_cast<PUCHAR>(blob.data()),
                                       static_cast<ULONG>(blob.size()), 0));
}

// The SHA-256 of `message` in one call.
bool DigestOf(const std::string& message, std::string* digest) {
  Sha256State state;
  if (!Win32StartSha256(&state)) return false;
  const bool added = Win32AddToSha256(&state, message.data(), message.size());
  // Finishing comes first in the condition because it also frees the hash; with `added` in front,
  // a failed add would skip it and leak.
  return Win32FinishSha256(&state, digest) && added;
}

PUCHAR Bytes(std::string& text) { return reinterpret_cast<PUCHAR>(text.data()); }

}  // namespace

// On success the state owns a heap-allocated Hash, which only Win32FinishSha256 frees, so each
// successful start needs one finish. Starting again on a running state would lose the first hash.
// On failure the state holds 0, which adding and finishing answer with false.
bool Win32StartSha256(Sha256State* state) {
  state->os = 0;
  Hash* hash = new Hash;
  if (!Succeeded(
          BCryptOpenAlgorithmProvider(&hash->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    delete hash;
    return false;
  }
  if (!Succeeded(BCryptCreateHash(hash->algorithm, &hash->hash, nullptr, 0, nullptr, 0, 0))) {
    // Undoes the step that did succeed: nothing reaches the state yet, so nobody else could close
    // the provider.
    BCryptCloseAlgorithmProvider(hash->algorithm, 0);
    delete hash;
    return false;
  }
  state->os = reinterpret_cast<std::intptr_t>(hash);
  return true;
}

bool Win32AddToSha256(Sha256State* state, const void* data, std::size_t size) {
  Hash* hash = reinterpret_cast<Hash*>(state->os);
  if (hash == nullptr) return false;
  const UCHAR* bytes = static_cast<const UCHAR*>(data);
  // BCryptHashData takes a ULONG: a larger piece goes in parts.
  while (size > 0) {
    // Parts of at most 1 GiB: 2.5 GiB goes in as 1, 1 and 0.5. The hash depends on the bytes only,
    // not on how they are split.
    const ULONG part = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    if (!Succeeded(BCryptHashData(hash->hash, const_cast<PUCHAR>(bytes), part, 0))) return false;
    bytes += part;
    size -= part;
  }
  return true;
}

// Frees everything that Win32StartSha256 made, whether or not the digest could be computed. The
// state is zeroed first, so a second finish returns false instead of freeing twice. `digest` is
// empty on failure.
bool Win32FinishSha256(Sha256State* state, std::string* digest) {
  Hash* hash = reinterpret_cast<Hash*>(state->os);
  state->os = 0;
  digest->clear();
  if (hash == nullptr) return false;
  std::string out(kSha256Size, '\0');
  const bool ok = Succeeded(BCryptFinishHash(hash->hash, Bytes(out), kSha256Size, 0));
  // The hash object goes before the provider it was made from.
  BCryptDestroyHash(hash->hash);
  BCryptCloseAlgorithmProvider(hash->algorithm, 0);
  delete hash;
  if (ok) *digest = out;
  return ok;
}

// Hashes a file of at most `limit` bytes. A larger one is refused before reading, with `error` 0
// to set it apart from a system failure and its real length left in `size`. After reading, `size`
// is the number of bytes read.
bool Win32Sha256OfFile(const std::string& path, std::uint64_t limit, std::uint64_t* size,
                       std::string* digest, int* error) {
  digest->clear();
  *size = 0;
  HANDLE file = OpenFileToRead(path, size, error);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (*size > limit) {
    *error = 0;
    CloseHandle(file);
    return false;
  }
  Sha256State state;
  bool ok = Win32StartSha256(&state);
  std::vector<char> buffer(kCopyPieceSize);
  std::uint64_t done = 0;
  while (ok && done < limit) {
    DWORD got = 0;
    // Never asks for more than the limit leaves: with 10 bytes left, 10 are asked for whatever the
    // buffer holds. A file that grows after the size check is thus still not read past the limit.
    const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(buffer.size(), limit - done));
    if (!ReadFile(file, buffer.data(), want, &got, nullptr)) {
      *error = static_cast<int>(GetLastError());
      ok = false;
      break;
    }
    if (got == 0) break;
    ok = Win32AddToSha256(&state, buffer.data(), got);
    done += got;
  }
  CloseHandle(file);
  *size = done;
  // Finish runs even after a failed read, since it frees the hash. In that case `digest` may be
  // filled although the result is false, so only a true result makes it valid.
  return Win32FinishSha256(&state, digest) && ok;
}

bool Win32VerifyP256Signature(const std::string& public_key, const std::string& message,
                              const std::string& signature) {
  // Checked first because the sizes passed to the system below are constants, not the strings' own
  // lengths.
  if (public_key.size() != kP256PublicKeySize || signature.size() != kP256SignatureSize) {
    return false;
  }
  std::string digest;
  if (!DigestOf(message, &digest)) return false;
  Provider provider(BCRYPT_ECDSA_P256_ALGORITHM);
  KeyHandle key;
  if (!ImportKey(provider, BCRYPT_ECCPUBLIC_BLOB,
                 KeyBlob(BCRYPT_ECDSA_PUBLIC_P256_MAGIC, public_key), &key)) {
    return false;
  }
  // The API takes a pointer to non-const bytes, so it gets a copy and the caller's signature stays
  // const.
  std::string sig = signature;
  // Compared with 0 and not through Succeeded: only the exact success status counts as a valid
  // signature. A wrong signature and a failed call both give false.
  return BCryptVerifySignature(key.handle, nullptr, Bytes(digest), kSha256Size, Bytes(sig),
                               kP256SignatureSize, 0) == 0;
}

bool Win32SignP256(const std::string& private_key, const std::string& message,
                   std::string* signature) {
  signature->clear();
  // The private key must carry X and Y as well as d, since the blob needs all three.
  if (private_key.size() != kP256PrivateKeySize) return false;
  std::string digest;
  if (!DigestOf(message, &digest)) return false;
  Provider provider(BCRYPT_ECDSA_P256_ALGORITHM);
  KeyHandle key;
  std::vector<UCHAR> blob = KeyBlob(BCRYPT_ECDSA_PRIVATE_P256_MAGIC, private_key);
  const bool imported = ImportKey(provider, BCRYPT_ECCPRIVATE_BLOB, blob, &key);
  // Wipes this copy of the private key before the result is looked at, so both outcomes are
  // covered.
  SecureZeroMemory(blob.data(), blob.size());
  if (!imported) return false;
  std::string out(kP256SignatureSize, '\0');
  ULONG written = 0;
  if (!Succeeded(BCryptSignHash(key.handle, nullptr, Bytes(digest), kSha256Size, Bytes(out),
                                kP256SignatureSize, &written, 0)) ||
      written != kP256SignatureSize) {
    return false;
  }
  *signature = out;
  return true;
}

bool Win32MakeP256Key(std::string* private_key, std::string* public_key) {
  private_key->clear();
  public_key->clear();
  Provider provider(BCRYPT_ECDSA_P256_ALGORITHM);
  KeyHandle key;
  // The order matters: a generated key cannot be used or exported until it is finalized.
  if (provider.handle == nullptr ||
      !Succeeded(BCryptGenerateKeyPair(provider.handle, &key.handle, 256, 0)) ||
      !Succeeded(BCryptFinalizeKeyPair(key.handle, 0))) {
    return false;
  }
  // Room for the header and X, Y and d. An export of any other length is refused below, because
  // the offsets would not fit it.
  std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + kP256PrivateKeySize);
  ULONG written = 0;
  const bool exported =
      Succeeded(BCryptExportKey(key.handle, nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(),
                                static_cast<ULONG>(blob.size()), &written, 0)) &&
      written == blob.size();
  if (exported) {
    // Skips the header. The public key is then the front of the private one: X and Y, without d.
    private_key->assign(reinterpret_cast<const char*>(blob.data()) + sizeof(BCRYPT_ECCKEY_BLOB),
                        kP256PrivateKeySize);
    *public_key = private_key->substr(0, kP256PublicKeySize);
  }
  // Runs after a failed export too, as the buffer may hold part of the key.
  SecureZeroMemory(blob.data(), blob.size());
  return exported;
}

bool Win32RandomBytes(std::size_t size, std::string* out) {
  out->assign(size, '\0');
  if (size == 0) return true;
  // The null algorithm handle is allowed only with BCRYPT_USE_SYSTEM_PREFERRED_RNG. The size check
  // keeps the cast to ULONG from cutting a larger request short.
  if (size > ULONG_MAX || !Succeeded(BCryptGenRandom(nullptr, Bytes(*out), static_cast<ULONG>(size),
                                                     BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    // Emptied so that the zeros it was filled with cannot pass for random bytes.
    out->clear();
    return false;
  }
  return true;
}

// Whole seconds since 1970-01-01 UTC, with the fraction dropped.
std::int64_t Win32CurrentUnixTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks;
  // Copied by halves, because a FILETIME need not be aligned as a 64-bit integer.
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  // 100-nanosecond ticks since 1601-01-01.
  constexpr std::uint64_t kTicksTo1970 = 116444736000000000ull;
  // 10000000 ticks make a second: a tick count of 116444736010000000 leaves 10000000 after the
  // subtraction and gives 1.
  return static_cast<std::int64_t>((ticks.QuadPart - kTicksTo1970) / 10000000ull);
}

}  // namespace handover
