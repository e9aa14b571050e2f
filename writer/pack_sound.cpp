#include "writer/pack_sound.h"

#include <algorithm>
#include <array>

namespace zel {

namespace {

constexpr std::array<std::uint32_t, 10> every_codec = {0, 1, 2, 3, 4, 5, 6, 10, 11, 12};
constexpr std::size_t block_record_bytes = 16;

// The longest block from `pos`, at most `limit` bytes, that `codec` carries exactly; 0 if none.
std::size_t longest_carried(std::uint32_t codec, std::span<const std::uint8_t> sound,
                            std::size_t pos, std::size_t limit) {
    for (std::size_t m = limit; m > 0; --m) {
        if (codec_can_carry(codec, sound.subspan(pos, m))) return m;
    }
    return 0;
}

// Fills `best` with the best block at `pos` of one of `codecs`; `best.decoded` stays 0 when none
// carries a byte there. False, with `error` set, when a payload does not decode back.
bool best_block(std::span<const std::uint8_t> sound, std::size_t pos, std::size_t limit,
                std::span<const std::uint32_t> codecs, BlockEncoder& encoder,
                std::vector<std::uint8_t>& payload, PackedBlock& best, std::string& error) {
    for (std::uint32_t codec : codecs) {
        const std::size_t m = longest_carried(codec, sound, pos, limit);
        if (m == 0) continue;
        const BlockEncoding result = encode_block(codec, sound.subspan(pos, m), encoder, payload);
        if (result == BlockEncoding::mismatch) {
            error = "codec " + std::to_string(codec) + " block at byte " + std::to_string(pos) +
                    " does not decode back to its bytes";
            return false;
        }
        if (result != BlockEncoding::ok) continue;
        // Fewer bytes per decoded byte, compared without division; a longer block on a tie.
        const std::size_t cost = payload.size() + block_record_bytes;
        const std::size_t best_cost = best.payload.size() + block_record_bytes;
        if (best.decoded == 0 || cost * best.decoded < best_cost * m ||
            (cost * best.decoded == best_cost * m && m > best.decoded)) {
            best.codec = codec;
            best.payload.swap(payload);
            best.decoded = m;
        }
    }
    return true;
}

bool known_codecs(std::span<const std::uint32_t> codecs, std::string& error) {
    for (std::uint32_t codec : codecs) {
        if (!is_known_codec(codec)) {
            error = "codec " + std::to_string(codec) + " is not one the writer knows";
            return false;
        }
    }
    return true;
}

}  // namespace

bool pack_sound(std::span<const std::uint8_t> sound, std::size_t cut, const PackOptions& options,
                BlockEncoder& encoder, PackedSound& packed, std::string& error) {
    packed.blocks.clear();
    packed.assembled = 0;
    std::span<const std::uint32_t> codecs = options.codecs;
    if (codecs.empty()) codecs = every_codec;
    if (!known_codecs(codecs, error) || !known_codecs(options.fallback, error)) return false;
    if (sound.size() > writer_max_assembled) {
        error = "sound of " + std::to_string(sound.size()) + " bytes is longer than " +
                std::to_string(writer_max_assembled);
        return false;
    }

    std::vector<std::uint8_t> payload;
    std::size_t pos = 0;
    while (pos < sound.size()) {
        const std::size_t end = pos < cut && cut < sound.size() ? cut : sound.size();
        const std::size_t limit = std::min(block_size, end - pos);
        PackedBlock best;
        if (!best_block(sound, pos, limit, codecs, encoder, payload, best, error)) return false;
        if (best.decoded == 0 &&
            !best_block(sound, pos, limit, options.fallback, encoder, payload, best, error)) {
            return false;
        }
        if (best.decoded == 0) {
            error = "no codec of those allowed carries the byte at " + std::to_string(pos);
            return false;
        }
        if (packed.blocks.size() == writer_max_blocks) {
            error = "sound needs more than " + std::to_string(writer_max_blocks) + " blocks";
            return false;
        }
        pos += best.decoded;
        packed.assembled += best.decoded;
        packed.blocks.push_back(std::move(best));
    }
    return true;
}

}  // namespace zel
