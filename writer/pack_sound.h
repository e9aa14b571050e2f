// An assembled sound cut into blocks, each with the codec that carries it best.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "writer/block_encoder.h"

namespace zel {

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
    std::vector<std::uint32_t> codecs;    // for every block; empty: every codec there is
    std::vector<std::uint32_t> fallback;  // only for a block that none of `codecs` can carry
};

enum class PackStatus : std::uint8_t {
    ok,
    unknown_codec,    // codec: a number of the options that names no codec
    too_long,         // the sound is longer than max_assembled bytes
    not_carried,      // position: no codec allowed carries the byte there
    too_many_blocks,  // position: the sound needs more than max_blocks blocks; this is where the
                      // next one would start
    mismatch,         // codec, position: a payload made does not decode back to its bytes (a
                      // fault in the writer or the reader)
};

struct PackResult {
    PackStatus status = PackStatus::ok;
    std::uint32_t codec = 0;
    std::size_t position = 0;
};

// Cuts `sound` into blocks of at most block_size decoded bytes, in order, and encodes each.
// For each block and codec the longest block that the codec carries exactly is taken; among the
// codecs the one with the fewest payload bytes (and a block record) per decoded byte wins. The
// fallback codecs are tried, the same way, only where none of the codecs carries a single byte.
// A block never runs across `cut` (0 for none; the start of the sample data, so that its blocks
// start on a group of packed samples). Every payload is checked by decoding it.
PackResult pack_sound(std::span<const std::uint8_t> sound, std::size_t cut,
                      const PackOptions& options, BlockEncoder& encoder, PackedSound& packed);

// What went wrong, in a few words, for the developer tools that make bundles (zelbundle words
// its own messages).
std::string pack_result_text(const PackResult& result);

}  // namespace zel
