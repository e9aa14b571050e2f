#include "codecs/regroup.h"

#include <cstring>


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

}  // namespace

void place_samples_group_start(const std::uint8_t* source, std::size_t m, std::uint8_t* out) {
    const std::size_t n = 2 * m / 3;
    const std::uint8_t* upper = source;
    const std::uint8_t* nibbles = source + n;
    const std::size_t pairs = n / 2;
    // Pair k reads nibble bytes k and k + 1. When m is a multiple of 3 the last pair's second
    // nibble byte would be the one past the block: that pair is done on its own, with 0.
    const std::size_t inside = n + pairs < m ? pairs : pairs - 1;
    std::uint8_t* group = out;
    for (std::size_t k = 0; k < inside; ++k, group += 3) {
        put_pair(group, upper[2 * k], lo(nibbles[k]), upper[2 * k + 1], hi(nibbles[k + 1]));
    }
    if (inside < pairs) {
        put_pair(group, upper[2 * inside], lo(nibbles[inside]), upper[2 * inside + 1], 0);
        group += 3;
    }
    if (n % 2 == 1) put_first(group, upper[n - 1], lo(nibbles[pairs]));
}

void place_samples_group_middle(const std::uint8_t* source, std::size_t m, std::uint8_t* out) {
    const std::size_t n = 2 * m / 3;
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
    const std::size_t whole = (n - 1) / 2;
    std::uint8_t* group = out + 2;
    for (std::size_t k = 1; k <= whole; ++k, group += 3) {
        put_pair(group, upper[2 * k - 1], hi(nibbles[k]), upper[2 * k], lo(nibbles[k]));
    }
    if (n % 2 == 0) {
        // The last sample is a group's first sample alone. For m a multiple of 3 its nibble
        // byte lies past the block (0) and its middle byte falls on byte m.
        const std::size_t k = n / 2;
        put_first(group, upper[n - 1], n + k < m ? hi(nibbles[k]) : 0);
    }
}

void place_samples_group_end(const std::uint8_t* source, std::size_t m, std::uint8_t* out) {
    const std::size_t n = 2 * m / 3;
    const std::uint8_t* upper = source;
    const std::uint8_t* nibbles = source + n;
    // The block's first byte is the last byte of a group that began in the block before, and
    // the last sample's upper byte goes whole to the last byte (unless a group covers it).
    out[0] = source[m - 1];
    if (n == 0) return;
    out[m - 1] = upper[n - 1];
    const std::size_t placed = n - 1;
    const std::size_t pairs = placed / 2;
    std::uint8_t* group = out + 1;
    for (std::size_t k = 0; k < pairs; ++k, group += 3) {
        put_pair(group, upper[2 * k], lo(nibbles[k]), upper[2 * k + 1], hi(nibbles[k]));
    }
    if (placed % 2 == 1) put_first(group, upper[placed - 1], lo(nibbles[pairs]));
}

// The split regroupings build the block in the scratch area from the untouched restored bytes, then
// copy it back over them.

void regroup_first_byte(BlockBuffer& block, std::int32_t m, CodecScratch& scratch) {
    if (!is_block_length(m)) return;
    const std::size_t size = static_cast<std::size_t>(m);
    const std::size_t n = 2 * size / 3;
    std::uint8_t* out = scratch.bytes.data();
    place_samples_group_start(block.data(), size, out);
    if (n >= 1) {
        // Closing fix-up: the high nibble of the last upper byte goes into the high half of the
        // last group's last stored byte (its middle byte when it holds one sample).
        std::uint8_t& last = out[(3 * n - 3) / 2 + 1];
        last = byte_of(last | (block[n - 1] & 0xF0u));
    }
    // With m % 3 == 1 the last byte holds only nibbles and no sample lands on it.
    if (size % 3 == 1) out[size - 1] = 0;
    std::memcpy(block.data(), out, size);
}

void regroup_middle_byte(BlockBuffer& block, std::int32_t m, CodecScratch& scratch) {
    if (!is_block_length(m)) return;
    const std::size_t size = static_cast<std::size_t>(m);
    std::uint8_t* out = scratch.bytes.data();
    // For m % 3 == 0 the last sample's upper four bits land on out[m], one past the block,
    // which the copy back leaves out.
    place_samples_group_middle(block.data(), size, out);
    std::memcpy(block.data(), out, size);
}

void regroup_last_byte(BlockBuffer& block, std::int32_t m, CodecScratch& scratch) {
    if (!is_block_length(m)) return;
    const std::size_t size = static_cast<std::size_t>(m);
    std::uint8_t* out = scratch.bytes.data();
    place_samples_group_end(block.data(), size, out);
    std::memcpy(block.data(), out, size);
}

}  // namespace zel
