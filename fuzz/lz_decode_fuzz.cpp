// lz_decode on any bytes of any length: the result lies in 0 to 10,000, nothing past it is
// written, the same bytes decode the same way twice, and the plain reference decoder agrees
// on the bytes, the length and the fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/lz_decode.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/reference_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zel;
    const fuzz::ExactCopy input = fuzz::exact_copy(data, size);

    auto first = std::make_unique<BlockBuffer>();
    first->fill(0);
    const BlockResult result = lz_decode(input.span(), *first);
    ZEL_FUZZ_CHECK(result.length >= 0 && result.length <= static_cast<std::int32_t>(block_size));
    const auto length = static_cast<std::size_t>(result.length);
    ZEL_FUZZ_CHECK(std::all_of(first->begin() + static_cast<std::ptrdiff_t>(length), first->end(),
                               [](std::uint8_t byte) { return byte == 0; }));
    if (size < 2) ZEL_FUZZ_CHECK(result.corrupt && result.length == 0);

    auto second = std::make_unique<BlockBuffer>();
    second->fill(0);
    const BlockResult again = lz_decode(input.span(), *second);
    ZEL_FUZZ_CHECK(again.length == result.length && again.corrupt == result.corrupt);
    ZEL_FUZZ_CHECK(*first == *second);

    const test::ReferenceBlock reference = test::reference_lz_decode(input.span());
    ZEL_FUZZ_CHECK(reference.length == result.length);
    ZEL_FUZZ_CHECK(reference.corrupt == result.corrupt);
    ZEL_FUZZ_CHECK(std::equal(first->begin(), first->end(), reference.block.begin()));
    return 0;
}
