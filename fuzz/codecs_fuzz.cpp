// Codecs 1 to 6 and 10 to 12 on any compressed block; the first input byte picks the codec.
// The result lies in 0 to 10,000 and is lz_decode's, bytes from m on stay zero (codec 11 may
// store byte m when m is a multiple of 3), the scratch area's earlier contents change nothing,
// the codec decoding into another buffer (as onto an entry's assembly), whatever that held,
// gives the same m bytes, and the plain reference codec gives the same block buffer, on every
// path of the wide kernels that the CPU runs. The input's bytes, taken as a sound's sample data,
// also widen on every path as the rule says.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/codec.h"
#include "codecs/kernel_target.h"
#include "codecs/lz_decode.h"
#include "fuzz/fuzz_support.h"
#include "output/wav.h"
#include "tests/support/expected_wav.h"
#include "tests/support/reference_codecs.h"

namespace {

constexpr std::uint32_t codec_numbers[] = {1, 2, 3, 4, 5, 6, 10, 11, 12};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zel;
    if (size == 0) return 0;
    const std::uint32_t number = codec_numbers[data[0] % std::size(codec_numbers)];
    const fuzz::ExactCopy input = fuzz::exact_copy(data + 1, size - 1);
    const BlockCodec codec = find_codec(number);
    ZEL_FUZZ_CHECK(codec != nullptr);

    auto first = std::make_unique<BlockBuffer>();
    auto scratch = std::make_unique<CodecScratch>();
    first->fill(0);
    scratch->bytes.fill(0xA5);
    const BlockResult result = codec(input.span(), *first, *scratch);
    ZEL_FUZZ_CHECK(result.length >= 0 && result.length <= static_cast<std::int32_t>(block_size));
    const auto m = static_cast<std::size_t>(result.length);
    for (std::size_t i = m; i < block_size; ++i) {
        if (number == 11 && m % 3 == 0 && i == m) continue;
        ZEL_FUZZ_CHECK((*first)[i] == 0);
    }

    // The later stages keep the decompressor's length and its verdict.
    auto plain = std::make_unique<BlockBuffer>();
    plain->fill(0);
    const BlockResult decoded = lz_decode(input.span(), *plain);
    ZEL_FUZZ_CHECK(decoded.length == result.length && decoded.corrupt == result.corrupt);

    auto second = std::make_unique<BlockBuffer>();
    second->fill(0);
    scratch->bytes.fill(0x5A);
    const BlockResult again = codec(input.span(), *second, *scratch);
    ZEL_FUZZ_CHECK(again.length == result.length && again.corrupt == result.corrupt);
    ZEL_FUZZ_CHECK(*first == *second);

    const DecodeInto into = find_codec_into(number);
    ZEL_FUZZ_CHECK(into != nullptr);
    auto third = std::make_unique<BlockBuffer>();
    third->fill(0);
    auto elsewhere = std::make_unique<std::array<std::uint8_t, block_size + 1>>();
    elsewhere->fill(0xC3);
    const BlockResult placed = into(input.span(), *third, *scratch, *elsewhere);
    ZEL_FUZZ_CHECK(placed.length == result.length && placed.corrupt == result.corrupt);
    ZEL_FUZZ_CHECK(std::equal(first->begin(), first->begin() + result.length, elsewhere->begin()));
    ZEL_FUZZ_CHECK(std::all_of(third->begin() + result.length, third->end(),
                               [](std::uint8_t byte) { return byte == 0; }));

    const test::ReferenceBlock reference = test::reference_codec(number, input.span());
    ZEL_FUZZ_CHECK(reference.length == result.length && reference.corrupt == result.corrupt);
    ZEL_FUZZ_CHECK(std::equal(first->begin(), first->end(), reference.block.begin()));

    // The widening: from an offset of 0 to 3 picked by the first byte, the bytes to the end of
    // the input and up to two past it (read as 0).
    const std::size_t offset = std::min<std::size_t>(data[0] / 9 % 4, input.size);
    const auto length = static_cast<std::uint32_t>(input.size - offset + data[0] / 36 % 3);
    const std::vector<std::uint8_t> widened =
        test::widened_12bit(std::vector<std::uint8_t>(data + 1, data + size), offset, length);
    std::vector<std::uint8_t> out(widened.size());

    for (const KernelTarget& target : kernel_targets()) {
        use_kernel_target(target);
        auto block = std::make_unique<BlockBuffer>();
        block->fill(0);
        const BlockResult on_target = codec(input.span(), *block, *scratch);
        ZEL_FUZZ_CHECK(on_target.length == result.length && on_target.corrupt == result.corrupt);
        ZEL_FUZZ_CHECK(*block == *first);
        std::fill(out.begin(), out.end(), 0xEE);
        widen_12bit(input.span(), offset, length, out.data());
        ZEL_FUZZ_CHECK(out == widened);
    }
    reset_kernel_target();
    return 0;
}
