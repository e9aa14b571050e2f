// Data for the benchmarks: 12-bit audio-like samples (mixed tones), compressed streams of the
// block decompressor's format made step by step with the tests' stream writer, and audio-like
// blocks made by the bundle writer, alone or as the end-to-end benchmark's entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "writer/pack_sound.h"

namespace zel::bench {

// `count` unsigned 12-bit samples of a few mixed tones with slowly moving loudness and a little
// noise, different for each `seed`. `first` is the index of the first sample, so that a long
// sound can be made in pieces that join up.
std::vector<std::uint16_t> mixed_tones(std::size_t first, std::size_t count, std::uint32_t seed);

// Packed 12-bit samples, two to three bytes (an odd last sample takes two bytes).
std::vector<std::uint8_t> pack_samples(std::span<const std::uint16_t> samples);

// Streams of about `output` decoded bytes, written step by step: mostly literals of random bytes
// (one step in twelve a match); mostly matches of every length and distance, overlapping ones
// included (one step in eight a literal).
std::vector<std::uint8_t> literal_heavy_stream(std::size_t output, std::uint32_t seed);
std::vector<std::uint8_t> match_heavy_stream(std::size_t output, std::uint32_t seed);

// An audio-like block as the bundle writer makes it: `m` bytes of packed mixed tones that start
// where `codec`'s groups need (a group's first byte for codecs 4 and 10, its middle byte for 5
// and 11, its last byte for 6 and 12), with the payload that decodes to them (m is lowered a
// little where the codec's end rules call for it).
struct AudioBlock {
    std::uint32_t codec = 0;
    std::vector<std::uint8_t> bytes;    // what the block decodes to
    std::vector<std::uint8_t> payload;  // the compressed stream
};
AudioBlock audio_block(std::uint32_t codec, std::size_t m, std::uint32_t seed);

// The end-to-end benchmark's sounds: each of its 84 entries is an entry's own mixed tones packed,
// cut into blocks of about 10,000 bytes, each made by the bundle writer with a codec of a cycle
// of twenty that covers every codec (most of them regrouping codecs).
inline constexpr int workload_entries = 84;
inline constexpr std::size_t workload_blocks = 250;  // sample blocks per entry in the whole workload

struct EntryData {
    std::vector<std::uint8_t> samples;  // packed 12-bit samples
    std::vector<PackedBlock> blocks;
    std::vector<std::size_t> ends;  // sample bytes covered after each block
};

// Entry `index`'s first `blocks` blocks (up to workload_blocks), and the samples they cover: the
// same blocks for any count.
EntryData workload_entry(int index, std::size_t blocks);

}  // namespace zel::bench
