// The block codec interface: one compressed block in, at most one block buffer of bytes out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "format/codecs.h"
#include "format/format.h"

namespace zel {

// The block buffer. The driver hands it to a codec with all bytes zero; the codec leaves its
// output in the first m bytes. Bytes from m on stay zero, except the one byte at m that a block
// starting on a group's middle byte may store.
using BlockBuffer = std::array<std::uint8_t, block_size>;

// Scratch room a codec may use during one call (the regrouping codecs' output area and
// interleaved copy). One byte more than a block, so that the byte just past an m-byte copy
// exists and can be zero.
struct CodecScratch {
    std::array<std::uint8_t, block_size + 1> bytes;
};

// What a codec returns: the decoded length m (0 to block_size), and whether the compressed
// stream broke a limit of a well-formed block. A corrupt block still yields the bytes of the
// steps that completed before the fault, run through the codec's later stages.
struct BlockResult {
    std::int32_t length = 0;
    bool corrupt = false;
};

// A decoding codec: `compressed` is the block's payload, `block` is all zero on entry.
using BlockCodec = BlockResult (*)(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                                   CodecScratch& scratch);

// The most of a payload that a decoding codec can read: block_size output bytes cost at most
// 9 bits each (a literal: its control bit and its byte; a length-3 long match costs 26 bits for
// 3 bytes), then the end marker's 2 control bits and 3 bytes, and the control word reloaded for
// the last bit. Only this much of a longer payload is read; the decode is the same.
inline constexpr std::size_t max_compressed_read = 16'384;
static_assert((9 * block_size + 2) / 8 + 1 + 3 + 2 + 2 <= max_compressed_read);

// The codec for a block's codec number, built from the number's stages (format/codecs.h). Null
// for the plain copy, which is not a BlockCodec (its output may be larger than a block buffer,
// so the driver appends the payload itself), and for every number that names no codec.
BlockCodec find_codec(std::uint32_t number);

// A decoding codec that leaves its m bytes in `out` in place of the block buffer: the same m
// bytes as the number's BlockCodec, for the driver to decode straight onto the end of an entry's
// assembly. `out` holds block_size + 1 bytes and overlaps neither `block` nor `scratch`; bytes of
// it past m may be stored (they are no part of the block). The codecs with no regrouping decode
// into `out` itself and leave `block` as it is; the regrouping ones decode into `block` (all zero
// on entry, and from m on still zero after) and place their samples into `out`.
using DecodeInto = BlockResult (*)(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                                   CodecScratch& scratch, std::span<std::uint8_t, block_size + 1> out);

// The DecodeInto for a codec number; null where find_codec is.
DecodeInto find_codec_into(std::uint32_t number);

}  // namespace zel
