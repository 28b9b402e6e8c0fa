// The structs of settings that start with their size (the commit's, a
// feed's): a program built with older headers passes fewer settings and one
// built with newer headers passes more, which must then be unset.
#ifndef HANDOVER_CLIENT_SIZED_OPTIONS_H_
#define HANDOVER_CLIENT_SIZED_OPTIONS_H_

#include <cstddef>
#include <cstring>

namespace handover::client::detail {

// The largest struct a later version may pass.
inline constexpr std::size_t kLargestOptions = 1024;

// True for a size that a program may give for `Options`: at least the size
// field, ending where a setting ends (`setting_ends`, in order) or after a
// reserved slot, and beyond the known struct no more than the most a later
// one may take.
template <typename Options, std::size_t N>
bool UsableSizeOf(std::size_t size, const std::size_t (&setting_ends)[N]) {
  if (size < sizeof(std::size_t) || size > kLargestOptions) return false;
  if (size >= sizeof(Options) || size == sizeof(std::size_t)) return true;
  for (std::size_t end : setting_ends) {
    if (size == end) return true;
  }
  const std::size_t reserved = offsetof(Options, reserved);
  return size > reserved && (size - reserved) % sizeof(void*) == 0;
}

// `known`, at the defaults, takes the first `size` bytes of `given`; false
// when `given` holds settings of a later version that this one cannot
// honour (a byte past the known struct, a reserved slot in use).
template <typename Options>
bool TakeGivenOptions(const Options* given, std::size_t size, Options* known) {
  std::memcpy(known, given, size < sizeof *known ? size : sizeof *known);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(given);
  for (std::size_t i = sizeof *known; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  for (const void* slot : known->reserved) {
    if (slot != nullptr) return false;
  }
  return true;
}

}  // namespace handover::client::detail

#endif  // HANDOVER_CLIENT_SIZED_OPTIONS_H_
