// The compressor against the decompressor on any block of bytes: lz_decode(lz_encode(x)) is x,
// whole and without a fault, the stream is no longer than lz_encode_bound says, the plain
// reference decoder agrees, and an encoder reused from block to block (as the writer reuses
// it) makes the same stream as a fresh one. The first input byte sets how deep the match
// finder looks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/lz_decode.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/reference_codecs.h"
#include "writer/lz_encode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zel;
    if (size == 0) return 0;
    static auto reused = std::make_unique<LzEncoder>();
    auto fresh = std::make_unique<LzEncoder>();
    const unsigned depth = 1u + data[0] % 32u;
    reused->chain_depth = depth;
    fresh->chain_depth = depth;
    const fuzz::ExactCopy input = fuzz::exact_copy(data + 1, std::min<std::size_t>(size - 1, block_size));

    std::vector<std::uint8_t> stream;
    ZEL_FUZZ_CHECK(lz_encode(input.span(), *reused, stream));
    ZEL_FUZZ_CHECK(stream.size() <= lz_encode_bound(input.size));
    std::vector<std::uint8_t> again;
    ZEL_FUZZ_CHECK(lz_encode(input.span(), *fresh, again));
    ZEL_FUZZ_CHECK(again == stream);

    const fuzz::ExactCopy compressed = fuzz::exact_copy(stream.data(), stream.size());
    auto block = std::make_unique<BlockBuffer>();
    block->fill(0);
    const BlockResult result = lz_decode(compressed.span(), *block);
    ZEL_FUZZ_CHECK(!result.corrupt);
    ZEL_FUZZ_CHECK(static_cast<std::size_t>(result.length) == input.size);
    ZEL_FUZZ_CHECK(std::equal(input.span().begin(), input.span().end(), block->begin()));
    const test::ReferenceBlock reference = test::reference_lz_decode(compressed.span());
    ZEL_FUZZ_CHECK(reference.length == result.length && !reference.corrupt);
    ZEL_FUZZ_CHECK(std::equal(block->begin(), block->end(), reference.block.begin()));

    // A block longer than a block buffer is refused, with nothing made.
    if (size - 1 > block_size) {
        const fuzz::ExactCopy longer = fuzz::exact_copy(data + 1, std::min<std::size_t>(size - 1, block_size + 64));
        ZEL_FUZZ_CHECK(!lz_encode(longer.span(), *reused, stream) && stream.empty());
    }
    return 0;
}
