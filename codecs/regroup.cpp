// The sample placement of both regrouping families and the regroupings of codecs 4 to 6: the
// portable code, a sample pair at a time, and the same placement of many pairs at once over
// Highway's vectors, compiled for each instruction set and chosen at run time
// (codecs/kernel_target.h). Highway compiles this file once per instruction set: the portable
// part and the public functions are read once, the vector part each time. The portable
// placements finish the wide ones, inlined into them (see codecs/running_sum.cpp).
#ifndef ZEL_REGROUP_PORTABLE
#define ZEL_REGROUP_PORTABLE

#include <cstring>

#include "codecs/regroup.h"

namespace zel {

namespace {

std::uint8_t byte_of(unsigned value) { return static_cast<std::uint8_t>(value); }
unsigned lo(unsigned byte) { return byte & 0x0Fu; }
unsigned hi(unsigned byte) { return byte >> 4; }

// One whole group: the first sample (upper byte u0, nibble l0) fills byte 0 and the low half of
// byte 1, the second sample (u1, l1) the high half of byte 1 and byte 2.
void put_pair(std::uint8_t* group, unsigned u0, unsigned l0, unsigned u1, unsigned l1) {
    group[0] = byte_of(u0 << 4 | l0);
    group[1] = byte_of(u0 >> 4 | (u1 & 0xF0u));
    group[2] = byte_of(u1 << 4 | l1);
}

// A group's first sample with no second one: the middle byte's high nibble is 0.
void put_first(std::uint8_t* group, unsigned u, unsigned l) {
    group[0] = byte_of(u << 4 | l);
    group[1] = byte_of(u >> 4);
}

bool is_block_length(std::int32_t m) {
    return m > 0 && static_cast<std::size_t>(m) <= block_size;
}

std::size_t sample_count(std::size_t m) { return 2 * m / 3; }

// How many whole groups of two samples each placement puts in its main loop, every one of them
// reading only bytes below m: the wide code places the first of them many at a time.

// Group start: pair k reads nibble bytes k and k + 1. When m is a multiple of 3 the last pair's
// second nibble byte would be the one past the block: that pair is left to the end.
std::size_t start_pairs(std::size_t m) {
    const std::size_t n = sample_count(m);
    const std::size_t pairs = n / 2;
    return n + pairs < m ? pairs : pairs - 1;
}

// Group middle: the groups after group 0, pair j holding samples 2j + 1 and 2j + 2.
std::size_t middle_pairs(std::size_t m) {
    const std::size_t n = sample_count(m);
    return n == 0 ? 0 : (n - 1) / 2;
}

// Group end: samples 0 to n - 2 in pairs; sample n - 1 is not placed.
std::size_t end_pairs(std::size_t m) {
    const std::size_t n = sample_count(m);
    return n == 0 ? 0 : (n - 1) / 2;
}

// Each placement of regroup.h with its first `done` pairs of the main loop already placed.

[[gnu::always_inline]] inline void place_start(const std::uint8_t* source, std::size_t m,
                                               std::uint8_t* out, std::size_t done) {
    const std::size_t n = sample_count(m);
    const std::uint8_t* upper = source;
    const std::uint8_t* nibbles = source + n;
    const std::size_t pairs = n / 2;
    const std::size_t inside = start_pairs(m);
    std::uint8_t* group = out + 3 * done;
    for (std::size_t k = done; k < inside; ++k, group += 3) {
        put_pair(group, upper[2 * k], lo(nibbles[k]), upper[2 * k + 1], hi(nibbles[k + 1]));
    }
    if (inside < pairs) {
        put_pair(group, upper[2 * inside], lo(nibbles[inside]), upper[2 * inside + 1], 0);
        group += 3;
    }
    if (n % 2 == 1) put_first(group, upper[n - 1], lo(nibbles[pairs]));
}

[[gnu::always_inline]] inline void place_middle(const std::uint8_t* source, std::size_t m,
                                                std::uint8_t* out, std::size_t done) {
    const std::size_t n = sample_count(m);
    const std::uint8_t* upper = source;
    const std::uint8_t* nibbles = source + n;
    if (n == 0) {
        out[0] = byte_of(hi(nibbles[0]));
        return;
    }
    // Group 0 starts one byte before the block: only its second sample, sample 0, is here, and
    // the high nibble of nibble byte 0 fills the low half of byte 0.
    out[0] = byte_of((upper[0] & 0xF0u) | hi(nibbles[0]));
    out[1] = byte_of(static_cast<unsigned>(upper[0]) << 4 | lo(nibbles[0]));
    // Group k >= 1, at bytes 3k - 1 .. 3k + 1, holds samples 2k - 1 and 2k and takes both
    // nibbles of nibble byte k.
    const std::size_t whole = middle_pairs(m);
    std::uint8_t* group = out + 2 + 3 * done;
    for (std::size_t k = done + 1; k <= whole; ++k, group += 3) {
        put_pair(group, upper[2 * k - 1], hi(nibbles[k]), upper[2 * k], lo(nibbles[k]));
    }
    if (n % 2 == 0) {
        // The last sample is a group's first sample alone. For m a multiple of 3 its nibble
        // byte lies past the block (0) and its middle byte falls on byte m.
        const std::size_t k = n / 2;
        put_first(group, upper[n - 1], n + k < m ? hi(nibbles[k]) : 0);
    }
}

[[gnu::always_inline]] inline void place_end(const std::uint8_t* source, std::size_t m,
                                             std::uint8_t* out, std::size_t done) {
    const std::size_t n = sample_count(m);
    const std::uint8_t* upper = source;
    const std::uint8_t* nibbles = source + n;
    // The block's first byte is the last byte of a group that began in the block before, and
    // the last sample's upper byte goes whole to the last byte (unless a group covers it; the
    // main loop's groups end before it).
    out[0] = source[m - 1];
    if (n == 0) return;
    out[m - 1] = upper[n - 1];
    const std::size_t placed = n - 1;
    const std::size_t pairs = end_pairs(m);
    std::uint8_t* group = out + 1 + 3 * done;
    for (std::size_t k = done; k < pairs; ++k, group += 3) {
        put_pair(group, upper[2 * k], lo(nibbles[k]), upper[2 * k + 1], hi(nibbles[k]));
    }
    if (placed % 2 == 1) put_first(group, upper[placed - 1], lo(nibbles[pairs]));
}

}  // namespace

}  // namespace zel

#endif  // ZEL_REGROUP_PORTABLE

#if ZEL_WIDE_KERNELS
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "codecs/regroup.cpp"
#include "codecs/wide_targets.h"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace zel::HWY_NAMESPACE {

#if HWY_TARGET == HWY_EMU128 || HWY_TARGET == HWY_SCALAR

void place_start_wide(const std::uint8_t* source, std::size_t m, std::uint8_t* out) {
    place_start(source, m, out, 0);
}

void place_middle_wide(const std::uint8_t* source, std::size_t m, std::uint8_t* out) {
    place_middle(source, m, out, 0);
}

void place_end_wide(const std::uint8_t* source, std::size_t m, std::uint8_t* out) {
    place_end(source, m, out, 0);
}

#else

namespace hn = hwy::HWY_NAMESPACE;

using Bytes = hn::CappedTag<std::uint8_t, 32>;
using ByteVector = hn::Vec<Bytes>;

// put_pair for a vector of pairs: lane i of each argument belongs to the group at
// groups + 3i.
HWY_INLINE void put_pairs(Bytes d, ByteVector u0, ByteVector l0, ByteVector u1, ByteVector l1,
                          std::uint8_t* groups) {
    const ByteVector first = hn::Or(hn::ShiftLeft<4>(u0), l0);
    const ByteVector middle = hn::Or(hn::ShiftRight<4>(u0), hn::And(u1, hn::Set(d, std::uint8_t{0xF0})));
    const ByteVector last = hn::Or(hn::ShiftLeft<4>(u1), l1);
    hn::StoreInterleaved3(first, middle, last, d, groups);
}

HWY_INLINE ByteVector low_nibbles(Bytes d, ByteVector v) { return hn::And(v, hn::Set(d, std::uint8_t{0x0F})); }
HWY_INLINE ByteVector high_nibbles(ByteVector v) { return hn::ShiftRight<4>(v); }

// Pairs of the main loop, a vector's worth at a time: the upper bytes of the pair's two
// samples come deinterleaved from the upper bytes, the nibbles from the nibble bytes, as the
// portable loop takes them.

void place_start_wide(const std::uint8_t* source, std::size_t m, std::uint8_t* out) {
    const Bytes d;
    const std::size_t lanes = hn::Lanes(d);
    const std::uint8_t* upper = source;
    const std::uint8_t* nibbles = source + sample_count(m);
    const std::size_t pairs = start_pairs(m);
    std::size_t k = 0;
    for (; k + lanes <= pairs; k += lanes) {
        ByteVector even;  // upper bytes of samples 2k, 2k + 2, ...
        ByteVector odd;   // and of samples 2k + 1, 2k + 3, ...
        hn::LoadInterleaved2(d, upper + 2 * k, even, odd);
        const ByteVector own = hn::LoadU(d, nibbles + k);       // nibble byte k
        const ByteVector next = hn::LoadU(d, nibbles + k + 1);  // and k + 1
        put_pairs(d, even, low_nibbles(d, own), odd, high_nibbles(next), out + 3 * k);
    }
    place_start(source, m, out, k);
}

void place_middle_wide(const std::uint8_t* source, std::size_t m, std::uint8_t* out) {
    const Bytes d;
    const std::size_t lanes = hn::Lanes(d);
    const std::uint8_t* upper = source;
    const std::uint8_t* nibbles = source + sample_count(m);
    const std::size_t pairs = middle_pairs(m);
    std::size_t j = 0;
    for (; j + lanes <= pairs; j += lanes) {
        ByteVector odd;   // upper bytes of samples 2j + 1, 2j + 3, ...
        ByteVector even;  // and of samples 2j + 2, 2j + 4, ...
        hn::LoadInterleaved2(d, upper + 2 * j + 1, odd, even);
        const ByteVector own = hn::LoadU(d, nibbles + j + 1);  // nibble byte j + 1
        put_pairs(d, odd, high_nibbles(own), even, low_nibbles(d, own), out + 2 + 3 * j);
    }
    place_middle(source, m, out, j);
}

void place_end_wide(const std::uint8_t* source, std::size_t m, std::uint8_t* out) {
    const Bytes d;
    const std::size_t lanes = hn::Lanes(d);
    const std::uint8_t* upper = source;
    const std::uint8_t* nibbles = source + sample_count(m);
    const std::size_t pairs = end_pairs(m);
    std::size_t k = 0;
    for (; k + lanes <= pairs; k += lanes) {
        ByteVector even;
        ByteVector odd;
        hn::LoadInterleaved2(d, upper + 2 * k, even, odd);
        const ByteVector own = hn::LoadU(d, nibbles + k);
        put_pairs(d, even, low_nibbles(d, own), odd, high_nibbles(own), out + 1 + 3 * k);
    }
    place_end(source, m, out, k);
}

#endif

}  // namespace zel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif  // ZEL_WIDE_KERNELS

#if !ZEL_WIDE_KERNELS || HWY_ONCE
namespace zel {

#if ZEL_WIDE_KERNELS
HWY_EXPORT(place_start_wide);
HWY_EXPORT(place_middle_wide);
HWY_EXPORT(place_end_wide);
#endif

void place_samples_group_start(const std::uint8_t* source, std::size_t m, std::uint8_t* out) {
#if ZEL_WIDE_KERNELS
    HWY_DYNAMIC_DISPATCH(place_start_wide)(source, m, out);
#else
    place_start(source, m, out, 0);
#endif
}

void place_samples_group_middle(const std::uint8_t* source, std::size_t m, std::uint8_t* out) {
#if ZEL_WIDE_KERNELS
    HWY_DYNAMIC_DISPATCH(place_middle_wide)(source, m, out);
#else
    place_middle(source, m, out, 0);
#endif
}

void place_samples_group_end(const std::uint8_t* source, std::size_t m, std::uint8_t* out) {
#if ZEL_WIDE_KERNELS
    HWY_DYNAMIC_DISPATCH(place_end_wide)(source, m, out);
#else
    place_end(source, m, out, 0);
#endif
}

// The split regroupings build the block in `out` from the untouched restored bytes; in place,
// `out` is the scratch area, copied back over them.

void regroup_first_byte_to(const BlockBuffer& block, std::int32_t m, std::uint8_t* out) {
    if (!is_block_length(m)) return;
    const std::size_t size = static_cast<std::size_t>(m);
    const std::size_t n = sample_count(size);
    place_samples_group_start(block.data(), size, out);
    if (n >= 1) {
        // Closing fix-up: the high nibble of the last upper byte goes into the high half of the
        // last group's last stored byte (its middle byte when it holds one sample).
        std::uint8_t& last = out[(3 * n - 3) / 2 + 1];
        last = byte_of(last | (block[n - 1] & 0xF0u));
    }
    // With m % 3 == 1 the last byte holds only nibbles and no sample lands on it.
    if (size % 3 == 1) out[size - 1] = 0;
}

void regroup_middle_byte_to(const BlockBuffer& block, std::int32_t m, std::uint8_t* out) {
    if (!is_block_length(m)) return;
    // For m % 3 == 0 the last sample's upper four bits land on out[m], one past the block.
    place_samples_group_middle(block.data(), static_cast<std::size_t>(m), out);
}

void regroup_last_byte_to(const BlockBuffer& block, std::int32_t m, std::uint8_t* out) {
    if (!is_block_length(m)) return;
    place_samples_group_end(block.data(), static_cast<std::size_t>(m), out);
}

void regroup_first_byte(BlockBuffer& block, std::int32_t m, CodecScratch& scratch) {
    if (!is_block_length(m)) return;
    regroup_first_byte_to(block, m, scratch.bytes.data());
    std::memcpy(block.data(), scratch.bytes.data(), static_cast<std::size_t>(m));
}

void regroup_middle_byte(BlockBuffer& block, std::int32_t m, CodecScratch& scratch) {
    if (!is_block_length(m)) return;
    // The byte at m that the placement may store is left out of the copy back.
    regroup_middle_byte_to(block, m, scratch.bytes.data());
    std::memcpy(block.data(), scratch.bytes.data(), static_cast<std::size_t>(m));
}

void regroup_last_byte(BlockBuffer& block, std::int32_t m, CodecScratch& scratch) {
    if (!is_block_length(m)) return;
    regroup_last_byte_to(block, m, scratch.bytes.data());
    std::memcpy(block.data(), scratch.bytes.data(), static_cast<std::size_t>(m));
}

}  // namespace zel
#endif
