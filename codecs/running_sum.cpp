#include "codecs/running_sum.h"

#include <bit>
#include <cstring>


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

}  // namespace

void running_sum(std::uint8_t* bytes, std::int32_t start, std::int32_t length) {
    if (length <= start) return;
    // The sum so far is the byte before, as this pass has already left it.
    std::int32_t i = start;
    unsigned sum = bytes[start - 1];
    if constexpr (wide_sums) {
        for (; i + 8 <= length; i += 8) store64(bytes + i, running_sum8(load64(bytes + i), sum));
    }
    for (; i < length; ++i) {
        sum = (sum + bytes[i]) & 0xFF;
        bytes[i] = static_cast<std::uint8_t>(sum);
    }
}

// Both of the front end's passes in one walk: the pass from index 2 and then the pass from
// index 1. Byte i of the first pass's result is needed by the second only after it has taken
// bytes 1 to i - 1, so each byte, or each 8 bytes, can go through both passes before the next
// are looked at: `p` is the first pass's sum so far (byte i of its result), `s` the second's.
// Byte 0 is in neither of the first pass's sums and stays as it is; byte 1 is untouched by the
// first pass, so p starts as byte 1.
void front_end_sums(std::uint8_t* bytes, std::int32_t length) {
    if (length < 2) return;
    unsigned p = bytes[1];
    unsigned s = (bytes[0] + p) & 0xFF;
    bytes[1] = static_cast<std::uint8_t>(s);
    std::int32_t i = 2;
    if constexpr (wide_sums) {
        for (; i + 8 <= length; i += 8) store64(bytes + i, front_end_sums8(load64(bytes + i), p, s));
    }
    for (; i < length; ++i) {
        p = (p + bytes[i]) & 0xFF;
        s = (s + p) & 0xFF;
        bytes[i] = static_cast<std::uint8_t>(s);
    }
}

}  // namespace zel
