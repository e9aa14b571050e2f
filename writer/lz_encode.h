// The block compressor: any block of bytes into a stream that lz_decode expands back into it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/codec.h"

namespace zel {

// The match finder's tables, kept by the caller and reused from block to block, so that a call
// allocates nothing (beyond growing `stream` the first time).
inline constexpr unsigned lz_hash_bits = 14;
struct LzEncoder {
    std::array<std::int16_t, std::size_t{1} << lz_hash_bits> head;  // newest position per hash
    std::array<std::int16_t, block_size> older;  // the previous position with the same hash
    unsigned chain_depth = 8;                    // candidates looked at per position, at most
};

// The steps of one stream, by kind.
struct LzStats {
    std::size_t literals = 0;
    std::size_t short_matches = 0;   // 3 to 6 bytes, up to 256 back
    std::size_t long_matches = 0;    // 4 to 18 bytes, up to 4096 back
    std::size_t long3_matches = 0;   // the long form of length 3 (with its non-zero e byte)
};

// The most bytes that lz_encode writes for `size` input bytes. Every step puts at most one data
// byte per byte it gives (a literal 1 for 1, a length-3 long match 3 for 3) and at most 4/3
// control bits per byte (a short match of length 3); the end marker adds 3 bytes and 2 bits; and
// the control words are the first one and one more for every 16 bits put.
constexpr std::size_t lz_encode_bound(std::size_t size) {
    const std::size_t control_bits = (4 * size + 2) / 3 + 2;
    return size + 3 + 2 * (1 + control_bits / 16);
}

// Compresses `input` (at most block_size bytes) into `stream`, which is resized to the stream's
// length. False, with `stream` empty, when the input is longer than a block.
bool lz_encode(std::span<const std::uint8_t> input, LzEncoder& encoder,
               std::vector<std::uint8_t>& stream, LzStats* stats = nullptr);

}  // namespace zel
