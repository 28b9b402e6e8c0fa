// The tool's commands, each given its parsed command line; each returns
// the tool's exit status.
#ifndef HANDOVER_PUBLISH_COMMANDS_H_
#define HANDOVER_PUBLISH_COMMANDS_H_

#include <string>

#include "publish/arguments.h"
#include "publish/report.h"

namespace handover::publish {

// The exit statuses.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // not done, or verify found a fault
inline constexpr int kExitUsage = 2;   // the command line is wrong

int Keygen(const Command& command, Report* report);
int Publish(const Command& command, Report* report);
int Verify(const Command& command, Report* report);

// Reads a private key file, checks that its halves belong together, and
// notes when others than the user may read it. False after a fault.
bool ReadPrivateKeyFile(const std::string& path, std::string* private_key, Report* report);

// A public key from an option's value: 128 hex digits, or a file that
// ParsePublicKeyText reads. False after a fault.
bool ReadPublicKeyArgument(const std::string& option, const std::string& value,
                           std::string* public_key, Report* report);

}  // namespace handover::publish

#endif  // HANDOVER_PUBLISH_COMMANDS_H_
