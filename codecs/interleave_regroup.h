// Codecs 10, 11 and 12: the codec 3 front end, then 12-bit regrouping of a block whose upper
// bytes of even and odd samples lie in two separate thirds.
#pragma once

#include <cstdint>
#include <span>

#include "codecs/codec.h"

namespace zel {

// Copies the m restored bytes of `block` into `copy` with the first two thirds interleaved:
// copy[2c] = block[c], copy[2c + 1] = block[t + c] for c < t = m / 3; the rest copied as is.
// Also sets copy[m] to zero, the nibble byte just past the copy that codecs 10 and 11 read, so
// `copy` must hold m + 1 bytes. `block` is not changed. Nothing happens for m outside 0 to
// block_size.
void interleave_thirds(const BlockBuffer& block, std::int32_t m, std::uint8_t* copy);

// Regroup the m restored bytes at the start of `block` in place, reading the interleaved copy
// that they build in `scratch` (whose earlier contents do not matter). A byte that no rule
// stores keeps its restored value; codec 11 also stores byte m when m is a multiple of 3. Nothing
// happens for m outside 1 to block_size.
void regroup_codec10(BlockBuffer& block, std::int32_t m, CodecScratch& scratch);
void regroup_codec11(BlockBuffer& block, std::int32_t m, CodecScratch& scratch);
void regroup_codec12(BlockBuffer& block, std::int32_t m, CodecScratch& scratch);

BlockResult decode_codec10(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                           CodecScratch& scratch);
BlockResult decode_codec11(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                           CodecScratch& scratch);
BlockResult decode_codec12(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                           CodecScratch& scratch);

}  // namespace zel
