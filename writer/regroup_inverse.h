// The inverses of the 12-bit regrouping codecs 4, 5, 6, 10, 11 and 12: from the packed sample
// bytes that a block is to decode to, the restored bytes (split upper bytes and nibbles) that
// the codec 3 front end must give for the codec to regroup them into exactly those bytes.
//
// Inside a block every output byte is free: the upper bytes and the nibbles of the samples map
// one to one onto the output. Only the ends of a block are tied, by the codec's rules for its
// first and last bytes. With m = 3t + r output bytes O[0] .. O[m - 1], lo/hi the low/high
// nibble, and "a within b" meaning every bit set in nibble a is set in nibble b:
//
//   codec 4       r = 0: lo(O[m-1]) = 0 (the last nibble comes from the zero byte past the
//                        block) and hi(O[m-2]) within hi(O[m-1]) (the closing fix-up ORs the
//                        last sample's top nibble into the last byte);
//                 r = 1: O[m-1] = 0 (no rule stores it) and hi(O[m-3]) within hi(O[m-2]);
//                 r = 2: hi(O[m-1]) = lo(O[m-1]) (the fix-up copies the low nibble up);
//                 m = 1: O[0] = 0.
//   codecs 5, 11  r = 0: lo(O[m-1]) = 0 (the last nibble is past the block);
//                 r = 1: hi(O[m-1]) = 0 (the byte holds the last sample's top nibble alone);
//                 r = 2: free. Byte 0 takes its low nibble from a nibble no sample uses.
//   codecs 6, 12  r = 0: hi(O[m-1]) = 0 and lo(O[m-2]) = lo(O[0]) (the byte moved whole into
//                        O[0] also gives the last placed sample its nibble);
//                 r = 1: hi(O[m-2]) = 0;
//                 r = 2, and m up to 2: free.
//   codec 10      r = 0: lo(O[m-1]) = 0;
//                 r = 1: lo(O[m-2]) = hi(O[m-1]) (the last byte keeps its restored value,
//                        whose high nibble is also the last sample's nibble);
//                 r = 2, and m up to 2: free. The closing fix-up ORs in a nibble no sample
//                        uses, so it is set to what the last byte needs.
//
// So every codec but 4 carries any block of m = 3t + 2 bytes, and codec 4 many of them.
#pragma once

#include <cstdint>
#include <span>

#include "format/codecs.h"

namespace zel {

// Whether `codec` decodes some block to exactly `output` (at most a block of bytes).
bool regroup_can_carry(std::uint32_t codec, std::span<const std::uint8_t> output);

// Fills `restored` (as many bytes as `output`) with bytes that `codec`'s regrouping turns into
// `output`. Nibbles that no output byte depends on are 0. False, leaving `restored` unspecified,
// when the codec cannot carry `output` or the sizes differ.
bool regroup_inverse(std::uint32_t codec, std::span<const std::uint8_t> output,
                     std::span<std::uint8_t> restored);

}  // namespace zel
