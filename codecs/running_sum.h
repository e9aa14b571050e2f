// Codecs 2 and 3: the decompressor followed by running sums that undo a difference coding.
#pragma once

#include <cstdint>
#include <span>

#include "codecs/codec.h"

namespace zel {

// For i from `start` to `length - 1`, bytes[i] += bytes[i - 1] (mod 256), each sum using the
// byte before it as already updated. Nothing changes when length <= start.
void running_sum(std::uint8_t* bytes, std::int32_t start, std::int32_t length);

// The whole of codec 3, which the regrouping codecs run first: lz_decode, then a running sum
// from index 2, then one from index 1.
BlockResult codec3_front_end(std::span<const std::uint8_t> compressed, BlockBuffer& block);

BlockResult decode_codec2(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                          CodecScratch& scratch);
BlockResult decode_codec3(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                          CodecScratch& scratch);

}  // namespace zel
