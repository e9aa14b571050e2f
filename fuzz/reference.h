// Plain, slow decoders written straight from the format, one rule at a time, for the fuzz
// targets to hold the real codecs against: every read and write is checked, every match is
// copied byte by byte, every sample is placed on its own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zel::fuzz {

struct ReferenceBlock {
    std::vector<std::uint8_t> block;  // the whole 10,000-byte block buffer after the codec
    std::int32_t length = 0;          // the decoded length m
    bool corrupt = false;
};

// The decompressor alone (codec 1).
ReferenceBlock reference_lz_decode(std::span<const std::uint8_t> compressed);

// Codec 1 to 6 or 10 to 12 on one compressed block.
ReferenceBlock reference_codec(std::uint32_t codec, std::span<const std::uint8_t> compressed);

}  // namespace zel::fuzz
