// One block of a bundle: chosen bytes into the payload of a codec that decodes back to exactly
// those bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "codecs/codec.h"
#include "writer/lz_encode.h"

namespace zel {

// What encoding a block needs, kept by the caller and reused from block to block: the match
// finder's tables, the bytes on their way to the compressor, and a block buffer and scratch to
// decode the payload again.
struct BlockEncoder {
    LzEncoder lz{};
    std::vector<std::uint8_t> work;
    BlockBuffer block{};
    CodecScratch scratch{};
};

// Whether a block of `codec` can decode to exactly `bytes` (at most a block of them). Codecs 0
// to 3 carry any bytes; the regrouping codecs only bytes whose ends fit their rules.
bool codec_can_carry(std::uint32_t codec, std::span<const std::uint8_t> bytes);

enum class BlockEncoding {
    ok,
    cannot_carry,  // the codec has no block that decodes to these bytes
    mismatch,      // the payload made does not decode to them: a fault in the writer or reader
};

// The payload of a `codec` block that decodes to `bytes`: the plain bytes for codec 0, else
// the regrouping and the running sums undone, then compressed. The payload is then decoded with
// the extractor's own codec and compared with `bytes`; `payload` is left empty unless the result
// is `ok`, so no payload is ever handed out that decodes to other bytes.
BlockEncoding encode_block(std::uint32_t codec, std::span<const std::uint8_t> bytes,
                           BlockEncoder& encoder, std::vector<std::uint8_t>& payload);

// Decodes `payload` as the extractor does (into a zero-filled block buffer) and compares the
// result with `bytes`.
bool block_decodes_to(std::uint32_t codec, std::span<const std::uint8_t> payload,
                      std::span<const std::uint8_t> bytes, BlockEncoder& encoder);

}  // namespace zel
