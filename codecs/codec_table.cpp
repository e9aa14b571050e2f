/*
 * Turns a codec number into a ready-made decoding function. For each number in codec_table, the
 * templates read its stages at compile time and chain the decompressor, the running sums and the
 * regrouping, leaving out the stages it does not have. The resulting function pointers fill two
 * constant tables, one for decoding in the block buffer and one for decoding into a separate
 * output. The lookups only index those tables, and all working memory comes from the caller.
 */
#include "codecs/codec.h"

#include <utility>

#include "codecs/interleave_regroup.h"
#include "codecs/lz_decode.h"
#include "codecs/regroup.h"
#include "codecs/running_sum.h"

namespace zel {

namespace {

using Regroup = void (*)(BlockBuffer&, std::int32_t, CodecScratch&);
using RegroupInto = void (*)(const BlockBuffer&, std::int32_t, CodecScratch&, std::uint8_t*);

// Null only for GroupPhase::none, which decode_stages rules out before it calls the result.
constexpr Regroup regroup_for(const CodecStages& stages) {
    switch (stages.phase) {
        case GroupPhase::none: break;
        case GroupPhase::first_byte:
            return stages.interleaved ? regroup_interleaved_first_byte : regroup_first_byte;
        case GroupPhase::middle_byte:
            return stages.interleaved ? regroup_interleaved_middle_byte : regroup_middle_byte;
        case GroupPhase::last_byte:
            return stages.interleaved ? regroup_interleaved_last_byte : regroup_last_byte;
    }
    return nullptr;
}

// The split regroupings into another buffer need no scratch.
template <void (*regroup)(const BlockBuffer&, std::int32_t, std::uint8_t*)>
void split_into(const BlockBuffer& block, std::int32_t m, CodecScratch&, std::uint8_t* out) {
    // Dropping the scratch argument gives the split functions the RegroupInto signature, so one
    // pointer type serves both kinds.
    regroup(block, m, out);
}

constexpr RegroupInto regroup_into_for(const CodecStages& stages) {
    switch (stages.phase) {
        case GroupPhase::none: break;
        case GroupPhase::first_byte:
            return stages.interleaved ? regroup_interleaved_first_byte_to
                                      : split_into<regroup_first_byte_to>;
        case GroupPhase::middle_byte:
            return stages.interleaved ? regroup_interleaved_middle_byte_to
                                      : split_into<regroup_middle_byte_to>;
        case GroupPhase::last_byte:
            return stages.interleaved ? regroup_interleaved_last_byte_to
                                      : split_into<regroup_last_byte_to>;
    }
    return nullptr;
}

// The decompressor, then the running sums, as the number's stages say.
template <std::uint32_t number>
BlockResult decode_and_sum(std::span<const std::uint8_t> compressed,
                           std::span<std::uint8_t, block_size> output) {
    constexpr CodecStages stages = codec_stages(number);
    static_assert(stages.known && stages.decompressor);
    // A corrupt result is not returned early: its length covers the bytes decoded before the
    // fault, and the sums and regrouping still run over them.
    const BlockResult result = lz_decode(compressed, output);
    // The sums work in place and must come before any regrouping, which expects restored bytes.
    if constexpr (stages.sums == RunningSums::one) running_sum(output.data(), 1, result.length);
    if constexpr (stages.sums == RunningSums::front_end) front_end_sums(output.data(), result.length);
    return result;
}

// Those, then the regrouping, as the number's stages say.
template <std::uint32_t number>
BlockResult decode_stages(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                          CodecScratch& scratch) {
    constexpr CodecStages stages = codec_stages(number);
    const BlockResult result = decode_and_sum<number>(compressed, block);
    if constexpr (stages.phase != GroupPhase::none) {
        regroup_for(stages)(block, result.length, scratch);
    }
    return result;
}

// The same stages with the output in `out`.
template <std::uint32_t number>
BlockResult decode_stages_into(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                               CodecScratch& scratch, std::span<std::uint8_t, block_size + 1> out) {
    constexpr CodecStages stages = codec_stages(number);
    if constexpr (stages.phase == GroupPhase::none) {
        // With no regrouping, the output is decoded directly where it belongs and `block` stays
        // untouched. The span is cut to block_size because the decompressor takes no more; the
        // extra byte is there for regroupings that store at m.
        return decode_and_sum<number>(compressed, out.first<block_size>());
    } else {
        // Regrouping moves bytes to new places, so the restored bytes are first made in `block`
        // and then placed into `out`.
        const BlockResult result = decode_and_sum<number>(compressed, block);
        regroup_into_for(stages)(block, result.length, scratch, out.data());
        return result;
    }
}

template <std::uint32_t number>
constexpr BlockCodec decoder_of() {
    // The test has to be `if constexpr`: decode_stages must not be instantiated for a number
    // without a decompressor, since the static_assert in decode_and_sum would stop the build.
    if constexpr (codec_stages(number).known && codec_stages(number).decompressor) {
        return decode_stages<number>;
    } else {
        return nullptr;
    }
}

template <std::uint32_t number>
constexpr DecodeInto decoder_into_of() {
    // Same condition as decoder_of, which keeps the null entries of both tables at the same
    // numbers. Change the two together.
    if constexpr (codec_stages(number).known && codec_stages(number).decompressor) {
        return decode_stages_into<number>;
    } else {
        return nullptr;
    }
}

template <std::size_t... numbers>
constexpr std::array<BlockCodec, sizeof...(numbers)> make_decoders(std::index_sequence<numbers...>) {
    // The pack expands in order, so entry i is the decoder of codec number i: three numbers would
    // give decoder_of<0>(), decoder_of<1>(), decoder_of<2>().
    return {decoder_of<static_cast<std::uint32_t>(numbers)>()...};
}

template <std::size_t... numbers>
constexpr std::array<DecodeInto, sizeof...(numbers)> make_decoders_into(
    std::index_sequence<numbers...>) {
    return {decoder_into_of<static_cast<std::uint32_t>(numbers)>()...};
}

// Built at compile time and never written, so worker threads can look codecs up without locking.
constexpr std::array<BlockCodec, codec_table.size()> decoders =
    make_decoders(std::make_index_sequence<codec_table.size()>{});
constexpr std::array<DecodeInto, codec_table.size()> decoders_into =
    make_decoders_into(std::make_index_sequence<codec_table.size()>{});

}  // namespace

BlockCodec find_codec(std::uint32_t number) {
    // Any 32-bit number may be asked for: one at or past the table's size gives null, just like a
    // number inside it that has no decoder.
    return number < decoders.size() ? decoders[number] : nullptr;
}

DecodeInto find_codec_into(std::uint32_t number) {
    return number < decoders_into.size() ? decoders_into[number] : nullptr;
}

}  // namespace zel
