// The publisher's keys as files and text: the private key file that keygen
// writes and publish reads, and the public key as the application compiles
// it in and as --key and --next-key take it.
#ifndef HANDOVER_PUBLISH_KEYS_H_
#define HANDOVER_PUBLISH_KEYS_H_

#include <string>

namespace handover::publish {

// The first line of a private key file.
inline constexpr char kPrivateKeyHeader[] = "handover-private-key 1";

// A private key file's text: the header line, then X, Y and d as 192
// lowercase hex digits, each line ended by a line feed.
std::string PrivateKeyText(const std::string& private_key);

// Reads a private key file's text (a carriage return before each line feed
// is allowed); false for anything else.
bool ParsePrivateKeyText(const std::string& text, std::string* private_key);

// The public half of a private key: X and Y.
std::string PublicKeyOf(const std::string& private_key);

// The public key as C that an application compiles in, for
// handover_open_release: an array of HANDOVER_PUBLIC_KEY_SIZE bytes
// named kReleaseKey, with the key's hex in a comment.
std::string PublicKeyInitializer(const std::string& public_key);

// A public key from a text that names one: 128 hex digits (blanks and line
// breaks around them allowed), the C that PublicKeyInitializer makes, or a
// private key file's text (its public half). False for anything else.
bool ParsePublicKeyText(const std::string& text, std::string* public_key);

}  // namespace handover::publish

#endif  // HANDOVER_PUBLISH_KEYS_H_
