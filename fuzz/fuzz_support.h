// What the fuzz targets share: the abort that libFuzzer reports, and the
// double-byte rule of their separately written models.
#ifndef HANDOVER_FUZZ_FUZZ_SUPPORT_H_
#define HANDOVER_FUZZ_FUZZ_SUPPORT_H_

#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

inline bool NoLeadBytes(unsigned char) { return false; }

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// Which bytes of `text` are the second byte of a double-byte character: a
// lead byte takes the next byte with it, whatever that byte is.
inline std::vector<bool> TrailBytes(const std::string& text, bool (*lead)(unsigned char)) {
  std::vector<bool> trail(text.size(), false);
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (!trail[i] && lead(static_cast<unsigned char>(text[i]))) trail[i + 1] = true;
  }
  return trail;
}

}  // namespace fuzz

#endif  // HANDOVER_FUZZ_FUZZ_SUPPORT_H_
