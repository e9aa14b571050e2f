// The block codec interface: one compressed block in, at most one block buffer of bytes out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zel {

// Every codec but the plain copy decodes into a buffer of this many bytes.
inline constexpr std::size_t block_size = 10'000;

// The block buffer. The driver hands it to a codec with all bytes zero; the codec leaves its
// output in the first m bytes. Bytes from m on stay zero, except codec 11's one byte at m.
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

// A codec: `compressed` is the block's payload, `block` is all zero on entry.
using BlockCodec = BlockResult (*)(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                                   CodecScratch& scratch);

// Codec 0 copies the payload unchanged. It is not a BlockCodec: its output may be larger than a
// block buffer, so the driver appends the payload itself.
inline constexpr std::uint32_t plain_copy_codec = 0;

// The codec for a block's codec number: 1 to 6 and 10 to 12. Null for codec 0 (the plain copy)
// and for every number that names no codec.
BlockCodec find_codec(std::uint32_t number);

}  // namespace zel
