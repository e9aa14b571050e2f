// The yardstick for lz_decode: the block decompressor written down rule by rule, one control
// bit at a time and one byte at a time, with no fast path. It trusts its stream (well formed:
// an end marker inside the stream, at most a block of output, no match before the output), so
// it is only ever given streams that lz_decode decodes without a fault.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel::bench {

// Decodes the stream at `source` into `out` and returns the bytes written.
std::size_t reference_lz_decode(const std::uint8_t* source, std::uint8_t* out);

}  // namespace zel::bench
