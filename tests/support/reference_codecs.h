// Plain, slow decoders written straight from the format, one rule at a time, to hold the real
// codecs against: every read and write is checked, the control bits are taken one at a time,
// every match is copied byte by byte, every sample is placed on its own. The fuzz targets
// compare the codecs with them on any input, and the benchmarks time the decompressor against
// this one as their yardstick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zel::test {

inline constexpr std::size_t reference_block_size = 10'000;

struct ReferenceResult {
    std::int32_t length = 0;  // the decoded length m
    bool corrupt = false;
};

// The decompressor alone (codec 1) into `block`, which holds at least 10,000 bytes. Only the
// bytes of the completed steps, [0, length), are written.
ReferenceResult reference_lz_decode(std::span<const std::uint8_t> compressed, std::span<std::uint8_t> block);

struct ReferenceBlock {
    std::vector<std::uint8_t> block;  // the whole 10,000-byte block buffer after the codec
    std::int32_t length = 0;          // the decoded length m
    bool corrupt = false;
};

// The decompressor alone, into a fresh zero block buffer.
ReferenceBlock reference_lz_decode(std::span<const std::uint8_t> compressed);

// Codec 1 to 6 or 10 to 12 on one compressed block, into a fresh zero block buffer.
ReferenceBlock reference_codec(std::uint32_t codec, std::span<const std::uint8_t> compressed);

}  // namespace zel::test
