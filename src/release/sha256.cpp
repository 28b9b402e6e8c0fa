/*
 * Guards one run of the system's hash. Start opens it, Add feeds it and Finish closes it;
 * `started_` says that the state is open, `usable_` that no step has failed yet.
 */
#include "release/sha256.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/os.h"

namespace handover::release {

Sha256::~Sha256() {
  std::string ignored;
  // Finishing is how the state is let go; the digest is thrown away.
  if (started_) FinishSha256(&state_, &ignored);
}

bool Sha256::Start() {
  std::string ignored;
  if (started_) FinishSha256(&state_, &ignored);
  bytes_ = 0;
  started_ = usable_ = StartSha256(&state_);
  return started_;
}

void Sha256::Add(const void* data, std::size_t size) {
  if (!started_) return;
  bytes_ += size;
  // AddToSha256 stands first, so a failure stays on record but later pieces are still passed on.
  usable_ = AddToSha256(&state_, data, size) && usable_;
}

bool Sha256::Finish(std::string* digest) {
  if (!started_) return false;
  started_ = false;
  return FinishSha256(&state_, digest) && usable_;
}

bool Sha256OfText(const std::string& text, std::string* digest) {
  Sha256 hash;
  if (!hash.Start()) return false;
  hash.Add(text.data(), text.size());
  return hash.Finish(digest);
}

}  // namespace handover::release
