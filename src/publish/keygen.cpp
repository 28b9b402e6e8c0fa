// keygen: a new signing key.
#include <string>

#include "os/os.h"
#include "publish/commands.h"
#include "publish/keys.h"
#include "publish/messages.h"

namespace handover::publish {

// Makes a key pair, stores the private key in a new file and puts out the public key as C source.
// The path is the first operand, so the command line must have been checked for one before.
int Keygen(const Command& command, Report* report) {
  const std::string& path = command.operands[0];
  if (FileIdentityOf(path).exists) {
    report->Fault(path +
                  ": exists already; keygen never replaces a file (a key that is lost "
                  "cannot sign again)");
    return kExitFailed;
  }
  std::string private_key, public_key;
  if (!MakeP256Key(&private_key, &public_key)) {
    report->Fault("the system made no key");
    return kExitFailed;
  }
  int error = 0;
  // Stored before the public key is shown, so that nobody compiles in a key whose private half was
  // not kept.
  if (!CreateOwnerOnlyFile(path, PrivateKeyText(private_key), &error)) {
    report->Fault(path + ": cannot be created: " + SystemReason(error));
    return kExitFailed;
  }
  report->Note("the private key is in " + path +
               ", readable by you alone. Keep it secret, and keep a copy somewhere safe: "
               "releases signed by another key are refused by the application.");
  report->Out(PublicKeyInitializer(public_key));
  return kExitDone;
}

}  // namespace handover::publish
