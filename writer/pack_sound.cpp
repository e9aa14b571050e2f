/*
 * Packs a sound greedily from front to back: at each position the codecs of the list offer their
 * longest blocks, the cheapest offer per decoded byte is kept, and the next block starts where
 * that one ends. No choice looks at what it leaves for later blocks. One encoder and one payload
 * buffer serve all attempts, and after a failure the blocks already made stay in the result.
 */
#include "writer/pack_sound.h"

#include <algorithm>
#include <string>

#include "format/format.h"

namespace zel {

namespace {

// The longest block from `pos`, at most `limit` bytes, that `codec` carries exactly; 0 if none.
std::size_t longest_carried(std::uint32_t codec, std::span<const std::uint8_t> sound,
                            std::size_t pos, std::size_t limit) {
    // Lengths are tried one by one because a longer block can be carried where a shorter one is
    // not: the regrouping codecs tie a block's end bytes by its length modulo 3, so a halving
    // search could miss the longest.
    for (std::size_t m = limit; m > 0; --m) {
        if (codec_can_carry(codec, sound.subspan(pos, m))) return m;
    }
    return 0;
}

// Fills `best` with the best block at `pos` of one of `codecs`; `best.decoded` stays 0 when none
// carries a byte there. A payload that does not decode back is a mismatch.
PackResult best_block(std::span<const std::uint8_t> sound, std::size_t pos, std::size_t limit,
                      std::span<const std::uint32_t> codecs, BlockEncoder& encoder,
                      std::vector<std::uint8_t>& payload, PackedBlock& best) {
    for (std::uint32_t codec : codecs) {
        const std::size_t m = longest_carried(codec, sound, pos, limit);
        if (m == 0) continue;
        const BlockEncoding result = encode_block(codec, sound.subspan(pos, m), encoder, payload);
        if (result == BlockEncoding::mismatch) return {PackStatus::mismatch, codec, pos};
        if (result != BlockEncoding::ok) continue;
        // Fewer bytes per decoded byte, compared without division; a longer block on a tie.
        const std::size_t cost = payload.size() + block_record_size;
        const std::size_t best_cost = best.payload.size() + block_record_size;
        // A new cost of 40 for 30 bytes against a best of 50 for 40 compares 40 * 40 = 1600 with
        // 50 * 30 = 1500, so the best stays. On a full tie the codec listed earlier wins.
        if (best.decoded == 0 || cost * best.decoded < best_cost * m ||
            (cost * best.decoded == best_cost * m && m > best.decoded)) {
            best.codec = codec;
            // After the swap the old best's buffer is the scratch for the next codec, so no
            // payload is copied.
            best.payload.swap(payload);
            best.decoded = m;
        }
    }
    return {};
}

PackResult check_known(std::span<const std::uint32_t> codecs) {
    for (std::uint32_t codec : codecs) {
        if (!is_known_codec(codec)) return {PackStatus::unknown_codec, codec, 0};
    }
    return {};
}

}  // namespace

PackResult pack_sound(std::span<const std::uint8_t> sound, std::size_t cut,
                      const PackOptions& options, BlockEncoder& encoder, PackedSound& packed) {
    packed.blocks.clear();
    packed.assembled = 0;
    std::span<const std::uint32_t> codecs = options.codecs;
    if (codecs.empty()) codecs = known_codecs;
    // Both lists are checked before any encoding, so a bad fallback number is reported even when
    // the fallback would not be needed.
    for (const std::span<const std::uint32_t> list : {codecs, std::span(options.fallback)}) {
        const PackResult known = check_known(list);
        if (known.status != PackStatus::ok) return known;
    }
    if (sound.size() > max_assembled) return {PackStatus::too_long, 0, 0};

    std::vector<std::uint8_t> payload;
    std::size_t pos = 0;
    while (pos < sound.size()) {
        // With a cut of 100 in a sound of 5000 bytes, blocks that start before byte 100 end there
        // at the latest and later ones may reach 5000; a cut of 0 or past the end changes nothing.
        const std::size_t end = pos < cut && cut < sound.size() ? cut : sound.size();
        const std::size_t limit = std::min(block_size, end - pos);
        PackedBlock best;
        PackResult result = best_block(sound, pos, limit, codecs, encoder, payload, best);
        if (result.status == PackStatus::ok && best.decoded == 0) {
            result = best_block(sound, pos, limit, options.fallback, encoder, payload, best);
        }
        if (result.status != PackStatus::ok) return result;
        if (best.decoded == 0) return {PackStatus::not_carried, 0, pos};
        // Checked only once another block is found, so a sound that takes exactly max_blocks
        // passes.
        if (packed.blocks.size() == max_blocks) return {PackStatus::too_many_blocks, 0, pos};
        pos += best.decoded;
        packed.assembled += best.decoded;
        packed.blocks.push_back(std::move(best));
    }
    return {};
}

std::string pack_result_text(const PackResult& result) {
    const std::string codec = std::to_string(result.codec);
    const std::string position = std::to_string(result.position);
    switch (result.status) {
        case PackStatus::ok: return "packed";
        case PackStatus::unknown_codec: return "codec " + codec + " names no codec";
        case PackStatus::too_long:
            return "sound longer than " + std::to_string(max_assembled) + " bytes";
        case PackStatus::not_carried:
            return "no codec of those allowed carries the byte at " + position;
        case PackStatus::too_many_blocks:
            return "sound needs more than " + std::to_string(max_blocks) + " blocks";
        case PackStatus::mismatch:
            return "codec " + codec + " block at byte " + position +
                   " does not decode back to its bytes";
    }
    return "unknown";
}

}  // namespace zel
