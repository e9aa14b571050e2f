// The block decompressor: 16-bit little-endian control words steering literals and matches.
#pragma once

#include <cstdint>
#include <span>

#include "codecs/codec.h"

namespace zel {

// Expands one compressed stream into `block` (all zero on entry) and returns the bytes written.
// The stream ends at its end marker. A stream that would read at or past the end of
// `compressed`, write past the block buffer, or copy from before the first output byte is
// corrupt: the decode stops before the step that would do so, and the result holds the bytes of
// the completed steps. Nothing outside `compressed` and `block` is ever touched, and the bytes of
// `block` from the result on are zero on return.
BlockResult lz_decode(std::span<const std::uint8_t> compressed, BlockBuffer& block);

}  // namespace zel
