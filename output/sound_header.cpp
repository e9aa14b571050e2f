#include "output/sound_header.h"

#include "format/endian.h"
#include "format/format.h"

namespace zel {

std::span<const std::uint8_t> chunk_body(std::span<const std::uint8_t> sound, const SoundChunk& chunk) {
    // The tag and the length field come first.
    constexpr std::size_t fields = 8;
    if (chunk.kind != ChunkKind::format && chunk.kind != ChunkKind::length) return {};
    if (chunk.size < fields || chunk.offset > sound.size() || chunk.size > sound.size() - chunk.offset) return {};
    return sound.subspan(chunk.offset + fields, chunk.size - fields);
}

EntryStatus parse_sound_header(std::span<const std::uint8_t> sound, int entry,
                               const DiagnosticSink& sink, SoundHeader& header,
                               const ChunkSink& chunks) {
    header = SoundHeader{};
    if (sound.size() < 4 || load_be32(sound.data()) != sound_tag) {
        sink({.kind = DiagnosticKind::bad_sound_tag, .entry = entry});
        return EntryStatus::bad_sound_tag;
    }

    // Positions are 64-bit and every read is checked against the end of the sound, so a chunk
    // length can carry the walk past the end but never make it read there.
    const std::uint64_t end = sound.size();
    auto fits = [end](std::uint64_t position, std::uint64_t count) {
        return position <= end && count <= end - position;
    };
    auto be32_at = [&sound](std::uint64_t position) {
        return load_be32(sound.data() + static_cast<std::size_t>(position));
    };
    // Called once a chunk's tag and fields have been read, with the walk past it.
    auto passed = [&chunks](Tag tag, ChunkKind kind, std::uint64_t from, std::uint64_t to,
                            std::uint32_t length) {
        if (chunks) {
            chunks({.tag = tag, .kind = kind, .offset = static_cast<std::size_t>(from),
                    .size = static_cast<std::size_t>(to - from), .length = length});
        }
    };

    SoundFormat format;
    std::uint64_t unknown_tags = 0;
    std::uint64_t position = sound_chunks_start;
    while (fits(position, 4)) {
        const std::uint64_t tag_at = position;
        const Tag tag = be32_at(position);
        position += 4;

        if (tag == data_tag) {
            if (!fits(position, 4)) break;
            std::uint32_t length = be32_at(position);
            position += 4;
            const std::uint64_t available = end - position;
            if (length > available) {
                sink({.kind = DiagnosticKind::data_truncated, .entry = entry, .value = length,
                      .limit = available});
                length = static_cast<std::uint32_t>(available);
            }
            header.format = format;
            header.data_offset = static_cast<std::size_t>(position);
            header.data_length = length;
            passed(tag, ChunkKind::data, tag_at, position, length);
            return EntryStatus::ok;
        }
        if (tag == frmt_tag) {
            // The chunk length and the 8 bytes after it are not used; the walk always goes on
            // the same distance after the tag.
            if (!fits(position, frmt_body_size)) break;
            format.bits_per_sample = be32_at(position + frmt_bits_field);
            format.sample_rate = be32_at(position + frmt_rate_field);
            format.channels = be32_at(position + frmt_channels_field);
            position += frmt_body_size;
            passed(tag, ChunkKind::format, tag_at, position, be32_at(tag_at + 4));
        } else if (is_length_chunk(tag)) {
            if (!fits(position, 4)) break;
            const std::uint32_t length = be32_at(position);
            position += 4 + std::uint64_t{length};
            // A length that carries the walk past the end of the sound ends it without DATA.
            if (position > end) break;
            passed(tag, ChunkKind::length, tag_at, position, length);
        } else {
            // An unknown tag is reported and stepped over by its four bytes alone.
            if (++unknown_tags <= max_unknown_chunks_said) {
                sink({.kind = DiagnosticKind::unknown_chunk, .entry = entry, .value = tag_at, .tag = tag});
            } else if (unknown_tags == max_unknown_chunks_said + 1) {
                sink({.kind = DiagnosticKind::unknown_chunks_unshown, .entry = entry});
            }
            passed(tag, ChunkKind::unknown, tag_at, position, 0);
        }
    }
    sink({.kind = DiagnosticKind::no_data_chunk, .entry = entry});
    return EntryStatus::no_data_chunk;
}

}  // namespace zel
