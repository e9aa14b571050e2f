// The restored bytes that the regrouping codecs' tests start from, their nibbles, and the check
// of one regrouping case.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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

// A zero block buffer holding the first m restored bytes.
inline BlockBuffer restored_block(const std::vector<int>& restored, int m) {
    BlockBuffer block{};
    std::transform(restored.begin(), restored.begin() + m, block.begin(),
                   [](int byte) { return static_cast<std::uint8_t>(byte); });
    return block;
}

using Regroup = void (*)(BlockBuffer&, std::int32_t, CodecScratch&);

struct RegroupCase {
    const char* name;
    Regroup regroup;
    int m;
    std::vector<int> head;       // output bytes 0, 1, 2, ...
    std::vector<int> tail = {};  // the output's last bytes, ending with byte m - 1
    int past_end = 0;            // byte m afterwards (codec 11 stores it for m = 3t)
};

// Runs the case on a zero block buffer holding the first m restored bytes, with scratch left
// dirty by an earlier block, and checks the output, byte m, and that every byte after it is
// still zero.
inline void check_regroup(const std::vector<int>& restored, const RegroupCase& c) {
    SCOPED_TRACE(c.name);
    const std::size_t m = static_cast<std::size_t>(c.m);
    BlockBuffer block = restored_block(restored, c.m);
    CodecScratch scratch;
    scratch.bytes.fill(0xA5);

    c.regroup(block, c.m, scratch);

    for (std::size_t i = 0; i < c.head.size(); ++i) {
        EXPECT_EQ(int{block[i]}, c.head[i]) << "byte " << i;
    }
    for (std::size_t i = 0; i < c.tail.size(); ++i) {
        const std::size_t at = m - c.tail.size() + i;
        EXPECT_EQ(int{block[at]}, c.tail[i]) << "byte " << at;
    }
    if (m == block_size) return;
    EXPECT_EQ(int{block[m]}, c.past_end) << "byte m";
    const auto stray = std::find_if(block.begin() + c.m + 1, block.end(),
                                    [](std::uint8_t byte) { return byte != 0; });
    EXPECT_EQ(stray, block.end()) << "byte " << (stray - block.begin()) << " past the output is "
                                  << (stray == block.end() ? 0 : int{*stray});
}

}  // namespace zel::test
