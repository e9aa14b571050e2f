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

namespace {

// Both of the front end's passes in one walk: the pass from index 2 and then the pass from
// index 1. Byte i of the first pass's result is needed by the second only after it has taken
// bytes 1 to i - 1, so each byte can go through both passes before the next is looked at: `p`
// is the first pass's sum so far (byte i of its result), `s` the second's. Byte 0 is in
// neither of the first pass's sums and stays as it is; byte 1 is untouched by the first pass,
// so p starts as byte 1.
void codec3_sums(std::uint8_t* bytes, std::int32_t length) {
    if (length < 2) return;
    std::uint8_t p = bytes[1];
    std::uint8_t s = static_cast<std::uint8_t>(bytes[0] + p);
    bytes[1] = s;
    for (std::int32_t i = 2; i < length; ++i) {
        p = static_cast<std::uint8_t>(p + bytes[i]);
        s = static_cast<std::uint8_t>(s + p);
        bytes[i] = s;
    }
}

}  // namespace

BlockResult codec3_front_end(std::span<const std::uint8_t> compressed, BlockBuffer& block) {
    const BlockResult result = lz_decode(compressed, block);
    // The first pass (from index 2) leaves byte 0 out of the sums; the second (from index 1)
    // takes it in.
    codec3_sums(block.data(), result.length);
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
