// Codecs 4, 5 and 6: the codec 3 front end, then split 12-bit samples (upper bytes first, lower
// nibbles behind them) regrouped into packed 12-bit samples, two to three bytes.
#pragma once

#include <cstdint>
#include <span>

#include "codecs/codec.h"

namespace zel {

// Regroup the m restored bytes at the start of `block` in place. Bytes from m on are unchanged
// (and must be zero on entry: codecs 4 and 5 read the byte at m).
void regroup_codec4(BlockBuffer& block, std::int32_t m, CodecScratch& scratch);
void regroup_codec5(BlockBuffer& block, std::int32_t m, CodecScratch& scratch);
void regroup_codec6(BlockBuffer& block, std::int32_t m, CodecScratch& scratch);

BlockResult decode_codec4(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                          CodecScratch& scratch);
BlockResult decode_codec5(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                          CodecScratch& scratch);
BlockResult decode_codec6(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                          CodecScratch& scratch);

}  // namespace zel
