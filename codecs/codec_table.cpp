/*
 * Turns a codec number into a decode function whose stages are fixed at compile time. For each
 * index of the codec table the templates yield either a function instantiated for that number or
 * null, and a constant array keeps the results in number order. A lookup at run time is then a
 * bounds check and an array read.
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
    // Reached for a block without regrouping; decode_stages tests the phase first, so it never
    // calls this null.
    return nullptr;
}

// The decompressor, then the running sums, then the regrouping, as the number's stages say.
template <std::uint32_t number>
BlockResult decode_stages(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                          CodecScratch& scratch) {
    constexpr CodecStages stages = codec_stages(number);
    static_assert(stages.known && stages.decompressor);
    // A corrupt result is not returned early: the bytes decoded before the fault, result.length of
    // them, still pass through the sums and the regrouping.
    const BlockResult result = lz_decode(compressed, block);
    if constexpr (stages.sums == RunningSums::one) running_sum(block.data(), 1, result.length);
    if constexpr (stages.sums == RunningSums::front_end) front_end_sums(block.data(), result.length);
    if constexpr (stages.phase != GroupPhase::none) {
        regroup_for(stages)(block, result.length, scratch);
    }
    return result;
}

template <std::uint32_t number>
constexpr BlockCodec decoder_of() {
    // The discarded branch is not instantiated, which keeps the static_assert in decode_stages
    // from firing for numbers without a decompressor.
    if constexpr (codec_stages(number).known && codec_stages(number).decompressor) {
        return decode_stages<number>;
    } else {
        return nullptr;
    }
}

template <std::size_t... numbers>
constexpr std::array<BlockCodec, sizeof...(numbers)> make_decoders(std::index_sequence<numbers...>) {
    return {decoder_of<static_cast<std::uint32_t>(numbers)>()...};
}

constexpr std::array<BlockCodec, codec_table.size()> decoders =
    make_decoders(std::make_index_sequence<codec_table.size()>{});

}  // namespace

BlockCodec find_codec(std::uint32_t number) {
    // The number is unsigned, so this one comparison bounds it; a number equal to the table's size
    // already gives null.
    return number < decoders.size() ? decoders[number] : nullptr;
}

}  // namespace zel
