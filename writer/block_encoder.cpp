/*
 * Turns plain bytes into a codec's payload by running the decoder's steps backwards: regrouping is
 * undone first, then the running sums, then the result is compressed. encode_block asks
 * codec_can_carry before any work and, for compressed payloads, block_decodes_to after it, so such
 * a payload counts as ok only once decoding has given the same bytes back. Encoding and checking
 * share the caller's BlockEncoder, whose buffers are overwritten from block to block.
 */
#include "writer/block_encoder.h"

#include <algorithm>

#include "writer/difference.h"
#include "writer/regroup_inverse.h"

namespace zel {

bool codec_can_carry(std::uint32_t codec, std::span<const std::uint8_t> bytes) {
    if (bytes.size() > block_size || !is_known_codec(codec)) return false;
    return !is_regroup_codec(codec) || regroup_can_carry(codec, bytes);
}

bool block_decodes_to(std::uint32_t codec, std::span<const std::uint8_t> payload,
                      std::span<const std::uint8_t> bytes, BlockEncoder& encoder) {
    if (!codec_stages(codec).decompressor) return std::equal(payload.begin(), payload.end(), bytes.begin(), bytes.end());
    const BlockCodec decode = find_codec(codec);
    if (decode == nullptr) return false;
    // Leftovers of an earlier block could otherwise make a wrong payload compare equal.
    encoder.block.fill(0);
    const BlockResult result = decode(payload, encoder.block, encoder.scratch);
    return !result.corrupt && static_cast<std::size_t>(result.length) == bytes.size() &&
           std::equal(bytes.begin(), bytes.end(), encoder.block.begin());
}

BlockEncoding encode_block(std::uint32_t codec, std::span<const std::uint8_t> bytes,
                           BlockEncoder& encoder, std::vector<std::uint8_t>& payload) {
    payload.clear();
    if (!codec_can_carry(codec, bytes)) return BlockEncoding::cannot_carry;
    const CodecStages stages = codec_stages(codec);
    if (!stages.decompressor) {
        payload.assign(bytes.begin(), bytes.end());
        return BlockEncoding::ok;
    }
    std::vector<std::uint8_t>& work = encoder.work;
    // The steps below change work in place; bytes stays intact for the final comparison.
    work.resize(bytes.size());
    if (is_regroup_codec(codec)) {
        if (!regroup_inverse(codec, bytes, work)) return BlockEncoding::cannot_carry;
    } else {
        std::copy(bytes.begin(), bytes.end(), work.begin());
    }
    // Decoding sums before it regroups, so the differences are taken on bytes whose regrouping is
    // already undone.
    if (stages.sums == RunningSums::one) difference_one_sum(work);
    if (stages.sums == RunningSums::front_end) difference_front_end(work);
    if (!lz_encode(work, encoder.lz, payload) ||
        !block_decodes_to(codec, payload, bytes, encoder)) {
        payload.clear();
        return BlockEncoding::mismatch;
    }
    return BlockEncoding::ok;
}

}  // namespace zel
