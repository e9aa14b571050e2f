#include "writer/sound_builder.h"

#include <limits>

namespace zel {

namespace {

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put_tag(std::vector<std::uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

bool fits_length(std::size_t size) { return size <= std::numeric_limits<std::uint32_t>::max(); }

}  // namespace

bool build_sound(const SoundLayout& layout, BuiltSound& sound, std::string& error) {
    for (const TagChunk& chunk : layout.chunks) {
        if (chunk.tag != "REGN" && chunk.tag != "STOP" && chunk.tag != "TEXT" && chunk.tag != "JUMP") {
            error = "chunk tag \"" + chunk.tag + "\" is not REGN, STOP, TEXT or JUMP";
            return false;
        }
        if (!fits_length(chunk.body.size())) {
            error = "chunk " + chunk.tag + " too long";
            return false;
        }
    }
    if (!fits_length(layout.data.size())) {
        error = "sample data too long";
        return false;
    }

    std::vector<std::uint8_t>& out = sound.bytes;
    out.clear();
    put_tag(out, "yBRE");
    out.resize(16, 0);
    put_tag(out, "FRMT");
    put_be32(out, 20);  // the bytes after the length field; the tag walk never reads it
    out.resize(out.size() + 8, 0);
    put_be32(out, layout.bits_per_sample);
    put_be32(out, layout.sample_rate);
    put_be32(out, layout.channels);
    for (const TagChunk& chunk : layout.chunks) {
        put_tag(out, chunk.tag.c_str());
        put_be32(out, static_cast<std::uint32_t>(chunk.body.size()));
        out.insert(out.end(), chunk.body.begin(), chunk.body.end());
    }
    put_tag(out, "DATA");
    put_be32(out, static_cast<std::uint32_t>(layout.data.size()));
    sound.data_offset = out.size();
    out.insert(out.end(), layout.data.begin(), layout.data.end());
    return true;
}

bool pack_12bit(std::span<const std::uint16_t> samples, std::vector<std::uint8_t>& out) {
    out.clear();
    for (std::uint16_t v : samples) {
        if (v > 4095) return false;
    }
    out.reserve(samples.size() / 2 * 3 + 2);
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
