// The block decompressor's stream. Control words are 16 bits, little-endian, taken from bit 0 up;
// the next word is read the moment the 16th bit of the one before is taken. Each step begins with
// its control bits, then its data bytes:
//   1              a literal: one byte, copied;
//   0 0 H L, x     a short match: length 3 + 2H + L, starting 256 - x bytes back;
//   0 1, lo, hi    a long match: length (hi mod 16) + 3, starting 4096 - (lo + 256 (hi div 16))
//                  bytes back; when hi mod 16 is 0 a byte e follows: 0 ends the stream, any
//                  other value leaves a match of length 3.
// A match copies forward one byte at a time, so one shorter than its length repeats.
#pragma once

#include <cstddef>

namespace zel {

inline constexpr unsigned lz_control_bits = 16;
inline constexpr std::size_t lz_min_match = 3;
inline constexpr std::size_t lz_short_max_length = lz_min_match + 3;  // H and L both 1
inline constexpr std::size_t lz_short_window = 256;
inline constexpr std::size_t lz_long_max_length = lz_min_match + 15;  // hi mod 16 = 15
inline constexpr std::size_t lz_long_window = 4096;

}  // namespace zel
