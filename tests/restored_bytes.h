// The restored bytes that the regrouping codecs' tests start from, and their nibbles.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/codec.h"

namespace zel::test {

inline int lo(int byte) { return byte & 0x0F; }
inline int hi(int byte) { return byte >> 4; }

// A whole block of restored bytes; a case takes its first m. The first eight have sixteen
// different nibbles, so a nibble taken from the wrong byte or the wrong half shows; the rest are
// pseudo-random, from a seed under which the bytes that the full-block cases name all differ and
// have two different, non-zero nibbles each.
inline std::vector<int> make_restored() {
    std::vector<int> bytes = {0x3A, 0xC5, 0x7E, 0x19, 0xB2, 0x64, 0xD8, 0x0F};
    std::uint32_t state = 8;
    while (bytes.size() < block_size) {
        state = state * 1103515245u + 12345u;
        bytes.push_back(static_cast<int>(state >> 16 & 0xFF));
    }
    return bytes;
}

}  // namespace zel::test
