// An assembled sound cut into blocks, each with the codec that carries it best.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "writer/block_encoder.h"

namespace zel {

// What the extractor takes: at most this many blocks per sound, and this many assembled bytes.
inline constexpr std::size_t writer_max_blocks = 2500;
inline constexpr std::size_t writer_max_assembled = 30'000'000;

struct PackedBlock {
    std::uint32_t codec = 0;
    std::vector<std::uint8_t> payload;
    std::size_t decoded = 0;  // the bytes it decodes to
};

struct PackedSound {
    std::vector<PackedBlock> blocks;
    std::size_t assembled = 0;  // the bytes of all blocks together
};

// Which codecs a sound's blocks may use.
struct PackOptions {
    std::vector<std::uint32_t> codecs;    // for every block; empty: every codec the writer knows
    std::vector<std::uint32_t> fallback;  // only for a block that none of `codecs` can carry
};

// Cuts `sound` into blocks of at most block_size decoded bytes, in order, and encodes each.
// For each block and codec the longest block that the codec carries exactly is taken; among the
// codecs the one with the fewest payload bytes (and a 16-byte block record) per decoded byte
// wins. The fallback codecs are tried, the same way, only where none of the codecs carries a
// single byte. A block never runs across `cut` (0 for none; the start of the sample data, so
// that its blocks start on a group of packed samples). Every payload is checked by decoding it.
// False, with `error` saying why, for an unknown codec, a byte that no allowed codec can carry,
// a block that does not decode back, or a sound beyond the extractor's limits.
bool pack_sound(std::span<const std::uint8_t> sound, std::size_t cut, const PackOptions& options,
                BlockEncoder& encoder, PackedSound& packed, std::string& error);

}  // namespace zel
