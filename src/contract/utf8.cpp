#include "contract/utf8.h"

namespace handover {
namespace {

// The length of the well-formed sequence at text[pos], or 0 when the bytes
// there start none. On 0, `bad` is the length of the maximal ill-formed
// part, which one U+FFFD stands for.
std::size_t SequenceAt(std::string_view text, std::size_t pos, std::size_t* bad) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  *bad = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the allowed range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (pos + k >= text.size()) return 0;
    const unsigned char c = byte(pos + k);
    const bool fits = k == 1 ? c >= low && c <= high : c >= 0x80 && c <= 0xBF;
    if (!fits) return 0;
    *bad = k + 1;
  }
  return length;
}

}  // namespace

std::string ValidUtf8(std::string text) {
  std::size_t pos = 0;
  std::size_t bad = 0;
  // Most text is well-formed: check it before copying anything.
  while (pos < text.size()) {
    const std::size_t length = SequenceAt(text, pos, &bad);
    if (length == 0) break;
    pos += length;
  }
  if (pos == text.size()) return text;
  std::string mended(text, 0, pos);
  while (pos < text.size()) {
    const std::size_t length = SequenceAt(text, pos, &bad);
    if (length == 0) {
      mended += "\xEF\xBF\xBD";
      pos += bad;
    } else {
      mended.append(text, pos, length);
      pos += length;
    }
  }
  return mended;
}

std::size_t FirstCharacterLength(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t bad = 0;
  const std::size_t length = SequenceAt(text, 0, &bad);
  return length == 0 ? 1 : length;
}

}  // namespace handover
