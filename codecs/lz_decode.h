// The block decompressor: 16-bit little-endian control words steering literals and matches.
#pragma once

#include <cstdint>
#include <span>

#include "codecs/codec.h"

namespace zel {

// Expands one compressed stream into `output` and returns the bytes written. The stream ends at
// its end marker. A stream that would read at or past the end of `compressed`, write past the
// block_size bytes of `output`, or copy from before the first output byte is corrupt: the decode
// stops before the step that would do so, and the result holds the bytes of the completed steps.
// Nothing outside `compressed` and `output` is ever touched, and the bytes decoded do not depend
// on what `output` held. Its bytes from the result on are zero on return when they were on entry
// (a block buffer); else each holds zero or what it held.
BlockResult lz_decode(std::span<const std::uint8_t> compressed,
                      std::span<std::uint8_t, block_size> output);

}  // namespace zel
