#include "codecs/regroup.h"

#include "codecs/running_sum.h"

namespace zel {

void regroup_codec4(BlockBuffer&, std::int32_t, CodecScratch&) {}  // not yet written
void regroup_codec5(BlockBuffer&, std::int32_t, CodecScratch&) {}  // not yet written
void regroup_codec6(BlockBuffer&, std::int32_t, CodecScratch&) {}  // not yet written

BlockResult decode_codec4(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                          CodecScratch& scratch) {
    BlockResult result = codec3_front_end(compressed, block);
    regroup_codec4(block, result.length, scratch);
    return result;
}

BlockResult decode_codec5(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                          CodecScratch& scratch) {
    BlockResult result = codec3_front_end(compressed, block);
    regroup_codec5(block, result.length, scratch);
    return result;
}

BlockResult decode_codec6(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                          CodecScratch& scratch) {
    BlockResult result = codec3_front_end(compressed, block);
    regroup_codec6(block, result.length, scratch);
    return result;
}

}  // namespace zel
