#include "codecs/running_sum.h"

#include "codecs/lz_decode.h"

namespace zel {

void running_sum(std::uint8_t* bytes, std::int32_t start, std::int32_t length) {
    (void)bytes;
    (void)start;
    (void)length;  // not yet written
}

BlockResult codec3_front_end(std::span<const std::uint8_t> compressed, BlockBuffer& block) {
    return lz_decode(compressed, block);  // not yet written
}

BlockResult decode_codec2(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                          CodecScratch&) {
    return lz_decode(compressed, block);  // not yet written
}

BlockResult decode_codec3(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                          CodecScratch&) {
    return codec3_front_end(compressed, block);
}

}  // namespace zel
