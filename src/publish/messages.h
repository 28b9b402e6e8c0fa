// Small pieces of the tool's messages.
#ifndef HANDOVER_PUBLISH_MESSAGES_H_
#define HANDOVER_PUBLISH_MESSAGES_H_

#include <cstdint>
#include <string>

namespace handover::publish {

// The system's text for an error code, as one line ("error <n>" when the
// system has none).
std::string SystemReason(int code);

// "1 byte", "2,345 bytes".
std::string ByteCount(std::uint64_t bytes);

// "1 file", "3 files" and the like.
std::string Counted(std::uint64_t n, const char* one, const char* many);

}  // namespace handover::publish

#endif  // HANDOVER_PUBLISH_MESSAGES_H_
