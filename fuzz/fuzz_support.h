// What the fuzz targets share: the abort that libFuzzer reports.
#ifndef HANDOVER_FUZZ_FUZZ_SUPPORT_H_
#define HANDOVER_FUZZ_FUZZ_SUPPORT_H_

#include <cstdlib>

namespace fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace fuzz

#endif  // HANDOVER_FUZZ_FUZZ_SUPPORT_H_
