#include "codecs/interleave_regroup.h"

#include "codecs/running_sum.h"

namespace zel {

void interleave_thirds(const BlockBuffer&, std::int32_t, std::uint8_t*) {}  // not yet written
void regroup_codec10(BlockBuffer&, std::int32_t, CodecScratch&) {}          // not yet written
void regroup_codec11(BlockBuffer&, std::int32_t, CodecScratch&) {}          // not yet written
void regroup_codec12(BlockBuffer&, std::int32_t, CodecScratch&) {}          // not yet written

BlockResult decode_codec10(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                           CodecScratch& scratch) {
    BlockResult result = codec3_front_end(compressed, block);
    regroup_codec10(block, result.length, scratch);
    return result;
}

BlockResult decode_codec11(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                           CodecScratch& scratch) {
    BlockResult result = codec3_front_end(compressed, block);
    regroup_codec11(block, result.length, scratch);
    return result;
}

BlockResult decode_codec12(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                           CodecScratch& scratch) {
    BlockResult result = codec3_front_end(compressed, block);
    regroup_codec12(block, result.length, scratch);
    return result;
}

}  // namespace zel
