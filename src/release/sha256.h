// A SHA-256 through the system's hash, piece by piece or of a text whole.
// The system's hash is let go however the computation ends.
#ifndef HANDOVER_RELEASE_SHA256_H_
#define HANDOVER_RELEASE_SHA256_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/os.h"

namespace handover::release {

class Sha256 {
 public:
  Sha256() = default;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();
  // Starts again from nothing; false when the system cannot hash.
  bool Start();
  void Add(const void* data, std::size_t size);
  // The bytes added since the start.
  std::uint64_t bytes() const { return bytes_; }
  // The digest of everything added, and the end of it; false when it was
  // never started or the system failed on the way.
  bool Finish(std::string* digest);

 private:
  Sha256State state_;
  bool started_ = false;
  bool usable_ = false;
  std::uint64_t bytes_ = 0;
};

// The digest of `text`; false when the system cannot hash.
bool Sha256OfText(const std::string& text, std::string* digest);

}  // namespace handover::release

#endif  // HANDOVER_RELEASE_SHA256_H_
