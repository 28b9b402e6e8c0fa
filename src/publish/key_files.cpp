// The key files and key arguments that publish and verify read.
#include <string>

#include "os/os.h"
#include "publish/commands.h"
#include "publish/keys.h"
#include "publish/messages.h"

namespace handover::publish {
namespace {

// What is read of a key file at most.
constexpr std::size_t kMostKeyFileBytes = 64 << 10;

// Exactly 128 digits with nothing around them; a value with a blank or line break at either end is
// taken as a file's name.
bool LooksLikeHex(const std::string& value) {
  return value.size() == 2 * kP256PublicKeySize &&
         value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

bool ReadPrivateKeyFile(const std::string& path, std::string* private_key, Report* report) {
  std::string text;
  int error = 0;
  if (!ReadSmallFile(path, kMostKeyFileBytes, &text, &error)) {
    report->Fault(path + ": cannot be read: " + SystemReason(error));
    return false;
  }
  std::string key, signature;
  // Any fixed text would do: it is signed with d and checked with X and Y, which succeeds only
  // when the two belong together.
  static const std::string kProbe = "handover-publish key check";
  if (!ParsePrivateKeyText(text, &key)) {
    report->Fault(path + ": no private key (keygen writes one)");
    return false;
  }
  // Halves that do not belong together would sign what nobody can check.
  if (!SignP256(key, kProbe, &signature) ||
      !VerifyP256Signature(PublicKeyOf(key), kProbe, signature)) {
    report->Fault(path + ": a damaged private key (its signature does not check)");
    return false;
  }
  // Others having access is a note and not a fault: the key is still returned and publishing goes
  // on.
  if (!IsOwnerOnlyFile(path)) {
    report->Note(path + ": others than you may read this private key: restrict it to yourself");
  }
  *private_key = key;
  return true;
}

bool ReadPublicKeyArgument(const std::string& option, const std::string& value,
                           std::string* public_key, Report* report) {
  std::string text = value;
  // Hex wins over a file: a file whose name is itself 128 hex digits has to be given with a
  // folder, as in "./<name>".
  if (!LooksLikeHex(value)) {
    int error = 0;
    if (!ReadSmallFile(value, kMostKeyFileBytes, &text, &error)) {
      report->Fault("--" + option + " " + value +
                    ": neither 128 hex digits nor a file that can be read: " + SystemReason(error));
      return false;
    }
  }
  // Both routes end in the same parser, so a file may hold plain hex, the C array or a private key
  // file.
  if (!ParsePublicKeyText(text, public_key)) {
    report->Fault("--" + option + " " + value + ": holds no public key");
    return false;
  }
  return true;
}

}  // namespace handover::publish
