#include "codecs/running_sum.h"

#include "codecs/lz_decode.h"

namespace zel {

void running_sum(std::uint8_t* bytes, std::int32_t start, std::int32_t length) {
    if (length <= start) return;
    // The sum so far is the byte before, as this pass has already left it.
    std::uint8_t sum = bytes[start - 1];
    for (std::int32_t i = start; i < length; ++i) {
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
        bytes[i] = sum;
    }
}

BlockResult codec3_front_end(std::span<const std::uint8_t> compressed, BlockBuffer& block) {
    const BlockResult result = lz_decode(compressed, block);
    // The first pass leaves byte 0 out of the sums; the second takes it in.
    running_sum(block.data(), 2, result.length);
    running_sum(block.data(), 1, result.length);
    return result;
}

BlockResult decode_codec2(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                          CodecScratch&) {
    const BlockResult result = lz_decode(compressed, block);
    running_sum(block.data(), 1, result.length);
    return result;
}

BlockResult decode_codec3(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                          CodecScratch&) {
    return codec3_front_end(compressed, block);
}

}  // namespace zel
