#include "codecs/lz_decode.h"

namespace zel {

BlockResult lz_decode(std::span<const std::uint8_t> compressed, BlockBuffer& block) {
    (void)compressed;
    (void)block;
    return {0, true};  // not yet written
}

BlockResult decode_codec1(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                          CodecScratch&) {
    return lz_decode(compressed, block);
}

}  // namespace zel
