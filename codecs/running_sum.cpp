// The running sums: the portable code, eight bytes at a time in a 64-bit number, and the same
// sums over Highway's vectors, compiled for each instruction set and chosen at run time
// (codecs/kernel_target.h). Highway compiles this file once per instruction set: the portable
// part and the public functions are read once, the vector part each time.
// The portable functions that the wide code ends with are inlined into it, so that no code of one
// instruction set calls code of another: gcc leaves out the vzeroupper before a tail call from AVX
// code into SSE code, and SSE code that runs with the upper halves of the vector registers in use
// runs slower.
#ifndef ZEL_RUNNING_SUM_PORTABLE
#define ZEL_RUNNING_SUM_PORTABLE

#include <bit>
#include <cstddef>
#include <cstring>

#include "codecs/running_sum.h"

namespace zel {

namespace {

// Eight bytes at a time as one 64-bit number, byte 0 lowest, where the byte order allows it.
constexpr bool wide_sums = std::endian::native == std::endian::little;

constexpr std::uint64_t even_bytes = 0x00FF'00FF'00FF'00FF;
constexpr std::uint64_t every_lane = 0x0001'0001'0001'0001;

std::uint64_t load64(const std::uint8_t* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void store64(std::uint8_t* at, std::uint64_t value) { std::memcpy(at, &value, sizeof value); }

// The running sum of the 8 bytes of `word` (byte 0 lowest) after the sum `carry` of the bytes
// before them: byte k becomes carry + byte 0 + ... + byte k, modulo 256, as the byte-at-a-time
// loop leaves it. The sums are taken in four 16-bit lanes, where no carry can cross from one
// byte into the next: lane k first holds bytes 2k + 1 and 2k added (at most 510), the carry
// joins lane 0, and the multiply by a 1 in every lane adds each lane into all lanes above it
// (at most 8 x 255 + 255 in a lane). Lane k is then the sum up to byte 2k + 1; taking byte
// 2k + 1 back out of it gives the sum up to byte 2k. `carry` becomes the sum up to byte 7.
std::uint64_t running_sum8(std::uint64_t word, unsigned& carry) {
    const std::uint64_t even = word & even_bytes;
    const std::uint64_t odd = (word >> 8) & even_bytes;
    const std::uint64_t upto_odd = (even + odd + carry) * every_lane;
    carry = static_cast<unsigned>(upto_odd >> 48) & 0xFF;
    return ((upto_odd - odd) & even_bytes) | (upto_odd & even_bytes) << 8;
}

// Both of the codec 3 front end's passes over the 8 bytes of `word`, after `p`, the first
// pass's sum of the bytes before them, and `s`, the second's: byte k becomes s plus the first
// pass's bytes up to byte k, each of those being p plus the input bytes up to it, all modulo 256,
// as the byte-at-a-time loop leaves them. In the 16-bit lanes of running_sum8 (no carry between
// bytes): `first` is the first pass up to each odd byte 2k + 1; twice that less byte 2k + 1 is
// the first pass's bytes 2k and 2k + 1 together, so the same lane sum of those (with s in lane
// 0) is the second pass up to byte 2k + 1, and taking the first pass's byte 2k + 1 back out of
// it gives the second pass up to byte 2k. No lane exceeds 4 x 4590 + 255.
std::uint64_t front_end_sums8(std::uint64_t word, unsigned& p, unsigned& s) {
    const std::uint64_t even = word & even_bytes;
    const std::uint64_t odd = (word >> 8) & even_bytes;
    const std::uint64_t first = (even + odd + p) * every_lane;
    const std::uint64_t second = (2 * first - odd + s) * every_lane;
    p = static_cast<unsigned>(first >> 48) & 0xFF;
    s = static_cast<unsigned>(second >> 48) & 0xFF;
    return ((second - first) & even_bytes) | (second & even_bytes) << 8;
}

// running_sum from `start` (at least 1), the sum so far being the byte before, as this pass has
// already left it. Also the end of every wide pass.
[[gnu::always_inline]] inline void portable_running_sum(std::uint8_t* bytes, std::size_t start,
                                                       std::size_t length) {
    if (length <= start) return;
    std::size_t i = start;
    unsigned sum = bytes[start - 1];
    if constexpr (wide_sums) {
        for (; i + 8 <= length; i += 8) store64(bytes + i, running_sum8(load64(bytes + i), sum));
    }
    for (; i < length; ++i) {
        sum = (sum + bytes[i]) & 0xFF;
        bytes[i] = static_cast<std::uint8_t>(sum);
    }
}

// Both of the front end's passes over bytes `from` (at least 2) to length - 1, `p` and `s` being
// the two passes' sums so far. Byte i of the first pass's result is needed by the second only
// after it has taken bytes 1 to i - 1, so each byte, or each 8 bytes, can go through both
// passes before the next are looked at: `p` is the first pass's sum so far (byte i of its
// result), `s` the second's.
[[gnu::always_inline]] inline void portable_front_end_sums(std::uint8_t* bytes, std::size_t from,
                                                          std::size_t length, unsigned p, unsigned s) {
    std::size_t i = from;
    if constexpr (wide_sums) {
        for (; i + 8 <= length; i += 8) store64(bytes + i, front_end_sums8(load64(bytes + i), p, s));
    }
    for (; i < length; ++i) {
        p = (p + bytes[i]) & 0xFF;
        s = (s + p) & 0xFF;
        bytes[i] = static_cast<std::uint8_t>(s);
    }
}

}  // namespace

}  // namespace zel

#endif  // ZEL_RUNNING_SUM_PORTABLE

#if ZEL_WIDE_KERNELS
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "codecs/running_sum.cpp"
#include "codecs/wide_targets.h"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace zel::HWY_NAMESPACE {

#if HWY_TARGET == HWY_EMU128 || HWY_TARGET == HWY_SCALAR

void running_sum_wide(std::uint8_t* bytes, std::size_t start, std::size_t length) {
    portable_running_sum(bytes, start, length);
}

void front_end_sums_wide(std::uint8_t* bytes, std::size_t length, unsigned p, unsigned s) {
    portable_front_end_sums(bytes, 2, length, p, s);
}

#else

namespace hn = hwy::HWY_NAMESPACE;

// One or two 16-byte blocks to a vector (codecs/wide_targets.h).
using Bytes = hn::CappedTag<std::uint8_t, 32>;
using ByteVector = hn::Vec<Bytes>;
constexpr bool two_blocks = hn::MaxLanes(Bytes()) == 32;
static_assert(hn::MaxLanes(Bytes()) == 16 || two_blocks);

// The running sum of the vector's bytes, modulo 256: lane i becomes lanes 0 to i added. Within
// each block, four shifted adds; then the first block's total joins every lane of the second.
HWY_INLINE ByteVector prefix_sum(Bytes d, ByteVector v) {
    v = hn::Add(v, hn::ShiftLeftBytes<1>(d, v));
    v = hn::Add(v, hn::ShiftLeftBytes<2>(d, v));
    v = hn::Add(v, hn::ShiftLeftBytes<4>(d, v));
    v = hn::Add(v, hn::ShiftLeftBytes<8>(d, v));
    if constexpr (two_blocks) {
        const ByteVector block_totals = hn::TableLookupBytes(v, hn::Set(d, std::uint8_t{15}));
        v = hn::Add(v, hn::ConcatLowerLower(d, block_totals, hn::Zero(d)));
    }
    return v;
}

// The last lane of `v` in every lane.
HWY_INLINE ByteVector last_lane(Bytes d, ByteVector v) {
    const ByteVector block_lasts = hn::TableLookupBytes(v, hn::Set(d, std::uint8_t{15}));
    if constexpr (two_blocks) return hn::ConcatUpperUpper(d, block_lasts, block_lasts);
    return block_lasts;
}

// A vector at a time: its bytes' running sum, plus the sum of all bytes before it in every
// lane. That sum goes on by the vector's own total, so the next vector's sums need not wait
// for this one's.
void running_sum_wide(std::uint8_t* bytes, std::size_t start, std::size_t length) {
    const Bytes d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t i = start;
    ByteVector sum = hn::Set(d, bytes[start - 1]);
    for (; i + lanes <= length; i += lanes) {
        const ByteVector own = prefix_sum(d, hn::LoadU(d, bytes + i));
        hn::StoreU(hn::Add(own, sum), d, bytes + i);
        sum = hn::Add(sum, last_lane(d, own));
    }
    portable_running_sum(bytes, i, length);
}

// From byte 2 on: the first pass's vector is the running sum of the input plus `p`, the
// second's the running sum of that plus `s`.
void front_end_sums_wide(std::uint8_t* bytes, std::size_t length, unsigned p, unsigned s) {
    const Bytes d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t i = 2;
    ByteVector first_sum = hn::Set(d, static_cast<std::uint8_t>(p));
    ByteVector second_sum = hn::Set(d, static_cast<std::uint8_t>(s));
    for (; i + lanes <= length; i += lanes) {
        const ByteVector own = prefix_sum(d, hn::LoadU(d, bytes + i));
        const ByteVector first = hn::Add(own, first_sum);
        first_sum = hn::Add(first_sum, last_lane(d, own));
        const ByteVector second = prefix_sum(d, first);
        hn::StoreU(hn::Add(second, second_sum), d, bytes + i);
        second_sum = hn::Add(second_sum, last_lane(d, second));
    }
    portable_front_end_sums(bytes, i, length, hn::GetLane(first_sum), hn::GetLane(second_sum));
}

#endif

}  // namespace zel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif  // ZEL_WIDE_KERNELS

#if !ZEL_WIDE_KERNELS || HWY_ONCE
namespace zel {

#if ZEL_WIDE_KERNELS
HWY_EXPORT(running_sum_wide);
HWY_EXPORT(front_end_sums_wide);
#endif

void running_sum(std::uint8_t* bytes, std::int32_t start, std::int32_t length) {
    if (length <= start) return;
    const auto from = static_cast<std::size_t>(start);
    const auto to = static_cast<std::size_t>(length);
#if ZEL_WIDE_KERNELS
    HWY_DYNAMIC_DISPATCH(running_sum_wide)(bytes, from, to);
#else
    portable_running_sum(bytes, from, to);
#endif
}

// Byte 0 is in neither of the first pass's sums and stays as it is; byte 1 is untouched by the
// first pass, so that pass's sum starts as byte 1, and the second's as bytes 0 and 1.
void front_end_sums(std::uint8_t* bytes, std::int32_t length) {
    if (length < 2) return;
    const unsigned p = bytes[1];
    const unsigned s = (bytes[0] + p) & 0xFF;
    bytes[1] = static_cast<std::uint8_t>(s);
    const auto to = static_cast<std::size_t>(length);
#if ZEL_WIDE_KERNELS
    HWY_DYNAMIC_DISPATCH(front_end_sums_wide)(bytes, to, p, s);
#else
    portable_front_end_sums(bytes, 2, to, p, s);
#endif
}

}  // namespace zel
#endif
