// The regrouping of codecs 10, 11 and 12 (after the codec 3 front end): 12-bit regrouping of a
// block whose upper bytes of even and odd samples lie in two separate thirds.
#pragma once

#include <cstdint>

#include "codecs/codec.h"

namespace zel {

// Copies the m restored bytes of `block` into `copy` with the first two thirds interleaved (on
// the widest path that the CPU runs, codecs/kernel_target.h):
// copy[2c] = block[c], copy[2c + 1] = block[t + c] for c < t = m / 3; the rest copied as is.
// Also sets copy[m] to zero, the nibble byte just past the copy that codecs 10 and 11 read, so
// `copy` must hold m + 1 bytes. `block` is not changed. Nothing happens for m outside 0 to
// block_size.
void interleave_thirds(const BlockBuffer& block, std::int32_t m, std::uint8_t* copy);

// Regroup the m restored bytes at the start of `block` in place, reading the interleaved copy
// that they build in `scratch` (whose earlier contents do not matter). A byte that no rule
// stores keeps its restored value; a block that starts on a group's middle byte also stores byte
// m when m is a multiple of 3. Nothing happens for m outside 1 to block_size.
void regroup_interleaved_first_byte(BlockBuffer& block, std::int32_t m,
                                    CodecScratch& scratch);  // codec 10
void regroup_interleaved_middle_byte(BlockBuffer& block, std::int32_t m,
                                     CodecScratch& scratch);  // codec 11
void regroup_interleaved_last_byte(BlockBuffer& block, std::int32_t m,
                                   CodecScratch& scratch);  // codec 12

// The same regroupings into `out`, which holds m + 1 bytes and may be `block` itself (the
// placement reads only the copy in `scratch`) but no other part of it or of `scratch`: its first
// m become the regrouped bytes (a byte that no rule stores gets its restored value), and codec 11
// may store its byte m as well. Nothing else of `block` changes. Nothing happens for m outside 1
// to block_size.
void regroup_interleaved_first_byte_to(const BlockBuffer& block, std::int32_t m,
                                       CodecScratch& scratch, std::uint8_t* out);
void regroup_interleaved_middle_byte_to(const BlockBuffer& block, std::int32_t m,
                                        CodecScratch& scratch, std::uint8_t* out);
void regroup_interleaved_last_byte_to(const BlockBuffer& block, std::int32_t m,
                                      CodecScratch& scratch, std::uint8_t* out);

}  // namespace zel
