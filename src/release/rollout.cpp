// An installation's place in a rollout: the SHA-256 of the application id
// and the installation id, its first 8 bytes as a number, modulo 100.
#include "release/rollout.h"

#include <cstdint>
#include <string>

#include "release/sha256.h"

namespace handover::release {

int RolloutPlace(const std::string& app, const std::string& id) {
  const std::string text = "handover-rollout " + app + " " + id;
  std::string digest;
  if (!Sha256OfText(text, &digest) || digest.size() < 8) return -1;
  std::uint64_t number = 0;
  for (int i = 0; i < 8; ++i) number = number << 8 | static_cast<unsigned char>(digest[i]);
  // 2^64 is no multiple of 100, but the places that it favours are
  // favoured by less than one part in 10^17.
  return static_cast<int>(number % 100);
}

}  // namespace handover::release
