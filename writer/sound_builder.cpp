/*
 * Assembles sounds in memory and packs 12-bit samples into the bytes they can carry. build_sound
 * writes a whole sound from a layout, while rebuild_sound copies a given head and patches or adds
 * its "FRMT" chunk; both finish in append_data, which records where the sample data starts. Both
 * check lengths before they touch the output, so a failed call leaves the caller's sound as it
 * was, and the 32-bit casts that follow rely on those checks.
 */
#include "writer/sound_builder.h"

#include <limits>

#include "format/endian.h"
#include "format/format.h"

namespace zel {

namespace {

// A tag of four characters as the format stores it; any other length is no tag.
bool tag_from_text(const std::string& text, Tag& tag) {
    if (text.size() != 4) return false;
    tag = 0;
    // The first character ends in the top byte, so "DATA" becomes 0x44415441 and a big-endian
    // store gives the text back. Without the cast, a negative char would set all the bits above
    // its own.
    for (const char c : text) tag = tag << 8 | static_cast<unsigned char>(c);
    return true;
}

bool fits_length(std::size_t size) { return size <= std::numeric_limits<std::uint32_t>::max(); }

// The format fields of a "FRMT" chunk whose tag is at `at`.
void store_format(std::uint8_t* at, const SoundLayout& layout) {
    // The field constants count from the byte after the tag, hence the 4.
    store_be32(at + 4 + frmt_bits_field, layout.bits_per_sample);
    store_be32(at + 4 + frmt_rate_field, layout.sample_rate);
    store_be32(at + 4 + frmt_channels_field, layout.channels);
}

// A "FRMT" chunk: its tag, a length field that counts the bytes after it (the tag walk never
// reads it), zero bytes, the layout's format.
void append_frmt(std::vector<std::uint8_t>& out, const SoundLayout& layout) {
    const std::size_t at = out.size();
    append_be32(out, frmt_tag);
    // frmt_body_size includes this length field, which does not count itself.
    append_be32(out, static_cast<std::uint32_t>(frmt_body_size - 4));
    // The resize must come before store_format, which writes into existing bytes, and may move the
    // buffer, so the pointer is taken after it.
    out.resize(at + 4 + frmt_body_size, 0);
    store_format(out.data() + at, layout);
}

void append_data(std::vector<std::uint8_t>& out, const SoundLayout& layout, BuiltSound& sound) {
    append_be32(out, data_tag);
    append_be32(out, static_cast<std::uint32_t>(layout.data.size()));
    sound.data_offset = out.size();
    out.insert(out.end(), layout.data.begin(), layout.data.end());
}

}  // namespace

std::vector<std::uint8_t> fresh_sound_head() {
    std::vector<std::uint8_t> head(sound_chunks_start, 0);
    store_be32(head.data(), sound_tag);
    return head;
}

BuildStatus build_sound(const SoundLayout& layout, BuiltSound& sound) {
    for (const TagChunk& chunk : layout.chunks) {
        Tag tag = 0;
        if (!tag_from_text(chunk.tag, tag) || !is_length_chunk(tag)) return BuildStatus::unknown_chunk;
        if (!fits_length(chunk.body.size())) return BuildStatus::too_long;
    }
    if (!fits_length(layout.data.size())) return BuildStatus::too_long;

    std::vector<std::uint8_t>& out = sound.bytes;
    out = fresh_sound_head();
    append_frmt(out, layout);
    for (const TagChunk& chunk : layout.chunks) {
        Tag tag = 0;
        // The result can be ignored because the first loop has accepted every tag.
        tag_from_text(chunk.tag, tag);
        append_be32(out, tag);
        append_be32(out, static_cast<std::uint32_t>(chunk.body.size()));
        out.insert(out.end(), chunk.body.begin(), chunk.body.end());
    }
    append_data(out, layout, sound);
    return BuildStatus::ok;
}

BuildStatus rebuild_sound(std::span<const std::uint8_t> head, std::size_t frmt_offset,
                          const SoundLayout& layout, BuiltSound& sound) {
    if (head.size() < sound_chunks_start) return BuildStatus::bad_head;
    // The offset is compared with the size first so that the subtraction cannot wrap. The 4 is the
    // tag, which frmt_body_size leaves out.
    if (frmt_offset != no_frmt &&
        (frmt_offset > head.size() || head.size() - frmt_offset < 4 + frmt_body_size)) {
        return BuildStatus::bad_head;
    }
    if (!fits_length(layout.data.size())) return BuildStatus::too_long;
    std::vector<std::uint8_t>& out = sound.bytes;
    // `head` must not be a view of sound.bytes, since assign overwrites that buffer.
    out.assign(head.begin(), head.end());
    if (frmt_offset == no_frmt) {
        append_frmt(out, layout);
    } else {
        store_format(out.data() + frmt_offset, layout);
    }
    append_data(out, layout, sound);
    return BuildStatus::ok;
}

bool pack_12bit(std::span<const std::uint16_t> samples, std::vector<std::uint8_t>& out) {
    out.clear();
    // All samples are checked before the first byte is written, so a failure leaves `out` empty.
    for (std::uint16_t v : samples) {
        if (v > max_packed_sample) return false;
    }
    out.reserve(static_cast<std::size_t>(packed_12bit_size(samples.size())));
    // 0xABC and 0x123 become BC 1A 23; 0xABC alone at the end becomes BC 0A.
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        const unsigned first = samples[i];
        out.push_back(static_cast<std::uint8_t>(first));
        if (i + 1 == samples.size()) {
            out.push_back(static_cast<std::uint8_t>(first >> 8));
            break;
        }
        const unsigned second = samples[i + 1];
        out.push_back(static_cast<std::uint8_t>(first >> 8 | (second >> 8) << 4));
        out.push_back(static_cast<std::uint8_t>(second));
    }
    return true;
}

}  // namespace zel
