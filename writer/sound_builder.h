// Assembled sounds: the "yBRE" sound tag, 12 bytes, a "FRMT" chunk, any "REGN", "STOP", "TEXT"
// and "JUMP" chunks, then "DATA" with the sample data. Numbers are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zel {

// A chunk the tag walk passes over: one of "REGN", "STOP", "TEXT", "JUMP", and its body.
struct TagChunk {
    std::string tag;
    std::vector<std::uint8_t> body;
};

struct SoundLayout {
    std::uint32_t bits_per_sample = 12;
    std::uint32_t sample_rate = 22'050;
    std::uint32_t channels = 1;
    std::vector<TagChunk> chunks;     // placed between "FRMT" and "DATA", in this order
    std::vector<std::uint8_t> data;   // the sample data; for 12-bit sounds see pack_12bit
};

struct BuiltSound {
    std::vector<std::uint8_t> bytes;  // the whole assembled sound
    std::size_t data_offset = 0;      // where the sample data starts, just past the DATA length
};

enum class BuildStatus : std::uint8_t {
    ok,
    unknown_chunk,  // a chunk's tag is not one the walk steps over by its length
    too_long,       // a chunk or the sample data does not fit its 32-bit length field
    bad_head,       // the kept head is shorter than the sound tag and its 12 bytes, or its
                    // "FRMT" chunk does not lie in it
};

// Lays out the sound.
BuildStatus build_sound(const SoundLayout& layout, BuiltSound& sound);

// The sound tag and its 12 bytes, all zero: how build_sound starts a sound.
std::vector<std::uint8_t> fresh_sound_head();

// Where a kept head has no "FRMT" chunk.
inline constexpr std::size_t no_frmt = static_cast<std::size_t>(-1);

// A sound that keeps another's bytes before its "DATA" tag (`head`: the sound tag and its 12
// bytes, then its chunks as the walk passed them, in their order) around new sample data: the
// "FRMT" chunk whose tag is at `frmt_offset` in the head (the last one before DATA, whose values
// count) gets the layout's bits per sample, sample rate and channels, the rest of its bytes as
// they were; with no_frmt a "FRMT" chunk is added after the head. Then "DATA", its length and
// the layout's data. The layout's chunks are not used.
BuildStatus rebuild_sound(std::span<const std::uint8_t> head, std::size_t frmt_offset,
                          const SoundLayout& layout, BuiltSound& sound);

// Packs 12-bit samples (0 to 4095) two to three bytes: b0 = low 8 bits of the first,
// b1 = its top 4 bits in the low nibble and the second's top 4 bits in the high nibble, b2 = low
// 8 bits of the second. An odd last sample takes b0 and b1 alone. False, with `out` empty, when
// a sample is above 4095.
bool pack_12bit(std::span<const std::uint16_t> samples, std::vector<std::uint8_t>& out);

// The bytes pack_12bit makes of `samples` samples.
constexpr std::uint64_t packed_12bit_size(std::uint64_t samples) { return samples / 2 * 3 + samples % 2 * 2; }

}  // namespace zel
