#include "output/sound_header.h"

namespace zel {

namespace {

constexpr std::uint32_t tag_value(const char (&tag)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(tag[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(tag[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(tag[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(tag[3]));
}

// Reads the big-endian number at `position`; the caller has checked that it lies in `sound`.
std::uint32_t be32_at(std::span<const std::uint8_t> sound, std::size_t position) {
    return static_cast<std::uint32_t>(sound[position]) << 24 |
           static_cast<std::uint32_t>(sound[position + 1]) << 16 |
           static_cast<std::uint32_t>(sound[position + 2]) << 8 |
           static_cast<std::uint32_t>(sound[position + 3]);
}

}  // namespace

SoundStatus parse_sound_header(std::span<const std::uint8_t> sound, int entry, Console& console,
                               SoundHeader& header) {
    header = SoundHeader{};
    if (sound.size() < 4 || be32_at(sound, 0) != tag_value("yBRE")) {
        say(console, "Decompression of bundle sound failed");
        return SoundStatus::bad_sound_tag;
    }

    // Positions are 64-bit and every read is checked against the end of the sound, so a chunk
    // length can carry the walk past the end but never make it read there.
    const std::uint64_t end = sound.size();
    auto fits = [end](std::uint64_t position, std::uint64_t count) {
        return position <= end && count <= end - position;
    };

    SoundFormat format;
    std::uint64_t position = 16;
    for (;;) {
        if (!fits(position, 4)) break;
        const std::uint32_t tag = be32_at(sound, static_cast<std::size_t>(position));
        const std::size_t tag_at = static_cast<std::size_t>(position);
        position += 4;

        if (tag == tag_value("DATA")) {
            if (!fits(position, 4)) break;
            std::uint32_t length = be32_at(sound, static_cast<std::size_t>(position));
            position += 4;
            const std::uint64_t available = end - position;
            if (length > available) {
                say_format(console, "Sound %d truncated\n", entry);
                length = static_cast<std::uint32_t>(available);
            }
            header.format = format;
            header.data_offset = static_cast<std::size_t>(position);
            header.data_length = length;
            return SoundStatus::ok;
        }
        if (tag == tag_value("FRMT")) {
            // The chunk length and the 8 bytes after it are not used; the walk always goes on
            // 28 bytes after the tag.
            if (!fits(position, 24)) break;
            const std::size_t at = static_cast<std::size_t>(position);
            format.bits_per_sample = be32_at(sound, at + 12);
            format.sample_rate = be32_at(sound, at + 16);
            format.channels = be32_at(sound, at + 20);
            position += 24;
        } else if (tag == tag_value("REGN") || tag == tag_value("STOP") ||
                   tag == tag_value("TEXT") || tag == tag_value("JUMP")) {
            if (!fits(position, 4)) break;
            position += 4 + static_cast<std::uint64_t>(be32_at(sound, static_cast<std::size_t>(position)));
        } else {
            // An unknown tag is reported and stepped over by its four bytes alone.
            say_format(console, "Unknown bundle header %c%c%c%c", sound[tag_at], sound[tag_at + 1],
                       sound[tag_at + 2], sound[tag_at + 3]);
        }
    }
    say_format(console, "Sound %d has no DATA chunk\n", entry);
    return SoundStatus::no_data_chunk;
}

}  // namespace zel
