// The regroupings of codecs 10 to 12, and the interleaving of thirds that they start with: the
// portable code, a byte pair at a time, and the same interleaving over Highway's vectors,
// compiled for each instruction set and chosen at run time (codecs/kernel_target.h). Highway
// compiles this file once per instruction set: the portable part and the public functions are
// read once, the vector part each time. The portable interleaving finishes the wide one, inlined
// into it (see codecs/running_sum.cpp).
#ifndef ZEL_INTERLEAVE_REGROUP_PORTABLE
#define ZEL_INTERLEAVE_REGROUP_PORTABLE

#include <cstddef>
#include <cstring>

#include "codecs/interleave_regroup.h"
#include "codecs/regroup.h"

namespace zel {

namespace {

bool is_block_length(std::int32_t m) {
    return m > 0 && static_cast<std::size_t>(m) <= block_size;
}

// interleave_thirds of an m-byte block, 0 <= m <= block_size, with the first `done` byte pairs
// of the copy already made.
[[gnu::always_inline]] inline void interleave_from(const std::uint8_t* block, std::size_t m,
                                                   std::uint8_t* copy, std::size_t done) {
    const std::size_t third = m / 3;
    const std::uint8_t* even = block;
    const std::uint8_t* odd = block + third;
    for (std::size_t c = done; c < third; ++c) {
        copy[2 * c] = even[c];
        copy[2 * c + 1] = odd[c];
    }
    // The last third and the one or two bytes after it stay where they are.
    std::memcpy(copy + 2 * third, block + 2 * third, m - 2 * third);
    copy[m] = 0;
}

}  // namespace

}  // namespace zel

#endif  // ZEL_INTERLEAVE_REGROUP_PORTABLE

#if ZEL_WIDE_KERNELS
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "codecs/interleave_regroup.cpp"
#include "codecs/wide_targets.h"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace zel::HWY_NAMESPACE {

#if HWY_TARGET == HWY_EMU128 || HWY_TARGET == HWY_SCALAR

void interleave_wide(const std::uint8_t* block, std::size_t m, std::uint8_t* copy) {
    interleave_from(block, m, copy, 0);
}

#else

namespace hn = hwy::HWY_NAMESPACE;

// A vector's worth of bytes of each of the first two thirds, stored interleaved.
void interleave_wide(const std::uint8_t* block, std::size_t m, std::uint8_t* copy) {
    const hn::CappedTag<std::uint8_t, 32> d;
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t third = m / 3;
    std::size_t c = 0;
    for (; c + lanes <= third; c += lanes) {
        hn::StoreInterleaved2(hn::LoadU(d, block + c), hn::LoadU(d, block + third + c), d, copy + 2 * c);
    }
    interleave_from(block, m, copy, c);
}

#endif

}  // namespace zel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif  // ZEL_WIDE_KERNELS

#if !ZEL_WIDE_KERNELS || HWY_ONCE
namespace zel {

#if ZEL_WIDE_KERNELS
HWY_EXPORT(interleave_wide);
#endif

namespace {

// Builds the interleaved copy of the block in the scratch area and returns it.
const std::uint8_t* interleaved_copy(const BlockBuffer& block, std::int32_t m,
                                     CodecScratch& scratch) {
    interleave_thirds(block, m, scratch.bytes.data());
    return scratch.bytes.data();
}

}  // namespace

void interleave_thirds(const BlockBuffer& block, std::int32_t m, std::uint8_t* copy) {
    if (m < 0 || static_cast<std::size_t>(m) > block_size) return;
#if ZEL_WIDE_KERNELS
    HWY_DYNAMIC_DISPATCH(interleave_wide)(block.data(), static_cast<std::size_t>(m), copy);
#else
    interleave_from(block.data(), static_cast<std::size_t>(m), copy, 0);
#endif
}

void regroup_interleaved_first_byte_to(const BlockBuffer& block, std::int32_t m,
                                       CodecScratch& scratch, std::uint8_t* out) {
    if (!is_block_length(m)) return;
    const std::size_t size = static_cast<std::size_t>(m);
    const std::size_t n = 2 * size / 3;
    const std::uint8_t* copy = interleaved_copy(block, m, scratch);
    place_samples_group_start(copy, size, out);
    // With m % 3 == 1 no sample lands on the last byte, which keeps its restored value.
    if (size % 3 == 1) out[size - 1] = block[size - 1];
    if (n >= 1) {
        // Closing fix-up: the high nibble of the first nibble byte, which no sample takes, goes
        // into the high half of the last group's last stored byte.
        std::uint8_t& last = out[(3 * n - 3) / 2 + 1];
        last = static_cast<std::uint8_t>(last | (copy[n] & 0xF0u));
    }
}

void regroup_interleaved_middle_byte_to(const BlockBuffer& block, std::int32_t m,
                                        CodecScratch& scratch, std::uint8_t* out) {
    if (!is_block_length(m)) return;
    const std::uint8_t* copy = interleaved_copy(block, m, scratch);
    // For m % 3 == 0 this stores byte m as well; m is then below block_size.
    place_samples_group_middle(copy, static_cast<std::size_t>(m), out);
}

void regroup_interleaved_last_byte_to(const BlockBuffer& block, std::int32_t m,
                                      CodecScratch& scratch, std::uint8_t* out) {
    if (!is_block_length(m)) return;
    const std::uint8_t* copy = interleaved_copy(block, m, scratch);
    place_samples_group_end(copy, static_cast<std::size_t>(m), out);
}

// In place: `block` is its own output, since the placement reads only the copy in `scratch`.

void regroup_interleaved_first_byte(BlockBuffer& block, std::int32_t m, CodecScratch& scratch) {
    regroup_interleaved_first_byte_to(block, m, scratch, block.data());
}

void regroup_interleaved_middle_byte(BlockBuffer& block, std::int32_t m, CodecScratch& scratch) {
    regroup_interleaved_middle_byte_to(block, m, scratch, block.data());
}

void regroup_interleaved_last_byte(BlockBuffer& block, std::int32_t m, CodecScratch& scratch) {
    regroup_interleaved_last_byte_to(block, m, scratch, block.data());
}

}  // namespace zel
#endif
