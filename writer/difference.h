// Difference coding: the inverse of the running sums that codecs 2 and 3 run after the
// decompressor, so that their blocks give back chosen bytes exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zel {

// The inverse of one running sum from `start`: for i from the last byte down to `start`,
// bytes[i] -= bytes[i - 1] (mod 256). Bytes below `start` are unchanged; `start` is at least 1.
void difference(std::span<std::uint8_t> bytes, std::size_t start);

// The inverse of one running sum from index 1 (codec 2): the bytes whose sum gives `bytes`.
void difference_one_sum(std::span<std::uint8_t> bytes);

// The inverse of the codec 3 front end's two sums (from index 2, then from index 1): the bytes
// that lz_decode must give for the front end to restore `bytes`.
void difference_front_end(std::span<std::uint8_t> bytes);

}  // namespace zel
