// The regrouping of codecs 4, 5 and 6 (after the codec 3 front end): split 12-bit samples (upper
// bytes first, lower nibbles behind them) regrouped into packed 12-bit samples, two to three
// bytes. The functions are named by where the block's first byte falls in a group.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/codec.h"

namespace zel {

// Regroup the m restored bytes at the start of `block` in place, through `scratch` (whose
// earlier contents do not matter). Bytes from m on are left as they are. Nothing happens for m
// outside 1 to block_size.
void regroup_first_byte(BlockBuffer& block, std::int32_t m, CodecScratch& scratch);   // codec 4
void regroup_middle_byte(BlockBuffer& block, std::int32_t m, CodecScratch& scratch);  // codec 5
void regroup_last_byte(BlockBuffer& block, std::int32_t m, CodecScratch& scratch);    // codec 6

// The same regroupings into `out`, which does not overlap `block` and holds m + 1 bytes: its
// first m become the regrouped bytes, and codec 5 may store its byte m as well (what it stores
// there is no part of the block). `block` is not changed. Nothing happens for m outside 1 to
// block_size.
void regroup_first_byte_to(const BlockBuffer& block, std::int32_t m, std::uint8_t* out);
void regroup_middle_byte_to(const BlockBuffer& block, std::int32_t m, std::uint8_t* out);
void regroup_last_byte_to(const BlockBuffer& block, std::int32_t m, std::uint8_t* out);

// Sample placement shared by both regrouping families (codecs 4 to 6 and 10 to 12), on the
// widest path that the CPU runs (codecs/kernel_target.h).
//
// `source` holds m bytes, 1 <= m <= block_size: the upper bytes of the n = 2m / 3 samples,
// source[0 .. n - 1] in sample order, then the nibble bytes source[n .. m - 1]. The samples are
// stored into `out` as packed 12-bit groups; `source` and `out` must not overlap. A nibble that a
// rule takes from one byte past the m bytes (m a multiple of 3) is 0. Only the bytes named below
// are stored; every other byte of `out` keeps its value.

// Blocks that start on a group's first byte (codecs 4 and 10): sample 2k is the first and
// sample 2k + 1 the second sample of the group at bytes 3k .. 3k + 2. Sample 2k takes the low
// nibble of nibble byte k, sample 2k - 1 its high nibble. No closing fix-up. Stores bytes 0 to
// m - 1, except byte m - 1 when m % 3 == 1.
void place_samples_group_start(const std::uint8_t* source, std::size_t m, std::uint8_t* out);

// Blocks that start on a group's middle byte (codecs 5 and 11): byte 0 starts as the high
// nibble of nibble byte 0; sample 2k - 1 is the first and sample 2k the second sample of the
// group at bytes 3k - 1 .. 3k + 1, with the nibbles as above. Stores bytes 0 to m - 1, and when
// m % 3 == 0 also byte m (the last sample's upper four bits), so `out` must hold m + 1 bytes.
void place_samples_group_middle(const std::uint8_t* source, std::size_t m, std::uint8_t* out);

// Blocks that start on a group's last byte (codecs 6 and 12): byte 0 becomes source[m - 1] and
// then byte m - 1 becomes source[n - 1] (when n >= 1); then samples 0 to n - 2 are placed,
// sample 2k the first and sample 2k + 1 the second of the group at bytes 3k + 1 .. 3k + 3,
// nibble byte k giving its low nibble to sample 2k and its high nibble to sample 2k + 1.
// Stores bytes 0 to m - 1.
void place_samples_group_end(const std::uint8_t* source, std::size_t m, std::uint8_t* out);

}  // namespace zel
