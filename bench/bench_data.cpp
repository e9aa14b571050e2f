#include "bench/bench_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <random>

#include "tests/support/lz_stream.h"
#include "writer/block_encoder.h"

namespace zel::bench {

namespace {

std::uint8_t byte_of(std::uint64_t value) { return static_cast<std::uint8_t>(value); }

constexpr std::size_t block_target = 9'998;  // decoded bytes per block: 3t + 2, as audio blocks
constexpr std::size_t block_shortest = 9'980;

// The codecs of the sample blocks, in a cycle of 20 of which 17 run the codec 3 front end. A
// regrouping block takes the codec whose groups fall where the block starts in the packed samples
// (group_codecs, by start offset mod 3), alternating between the two families; '3' is codec 3,
// and '0', '1', '2' are codecs 0, 1 and 2.
constexpr char codec_cycle[] = "RRR3RRRR3RRRR3RR2R10";
constexpr std::uint32_t group_codecs[3][2] = {{4, 10}, {5, 11}, {6, 12}};

std::uint32_t codec_for(std::size_t entry, std::size_t block, std::size_t offset) {
    const char kind = codec_cycle[(entry + block) % (sizeof codec_cycle - 1)];
    if (kind != 'R') return static_cast<std::uint32_t>(kind - '0');
    return group_codecs[offset % 3][(entry + block / 3) % 2];
}

// A random stream of literals and matches; with `mostly_matches` one step in eight is a
// literal, else one in twelve is a match.
std::vector<std::uint8_t> random_stream(std::size_t output, std::uint32_t seed, bool mostly_matches) {
    std::mt19937 random(seed);
    test::LzStream w;
    while (w.output.size() < output) {
        const std::size_t written = w.output.size();
        const bool literal = mostly_matches ? random() % 8 == 0 : random() % 12 != 0;
        const std::size_t room = output - written;
        // A match needs output behind it to copy from and at least 3 bytes of room, its shortest
        // length. Otherwise a literal is put, which also lets the stream end at exactly `output`
        // bytes.
        if (literal || written == 0 || room < 3) {
            test::put_literal(w, byte_of(random()));
            continue;
        }
        // Lengths run from 3 to 18 and are cut to the room left: with 5 bytes left, a drawn 9
        // becomes 5.
        const unsigned length = static_cast<unsigned>(std::min<std::size_t>(3 + random() % 16, room));
        // Half near (short matches and overlapping runs), half anywhere in the window.
        const std::size_t reach = std::min<std::size_t>(written, random() % 2 == 0 ? 256 : 4096);
        // From 1 up to `reach`, which is at most what has been written, so a match never points
        // before the start.
        const unsigned distance = static_cast<unsigned>(1 + random() % reach);
        test::put_match(w, length, distance);
    }
    test::put_end(w);
    return std::move(w.bytes);
}

}  // namespace

std::vector<std::uint16_t> mixed_tones(std::size_t first, std::size_t count, std::uint32_t seed) {
    constexpr double rate = 22'050.0;
    constexpr double tau = 2 * std::numbers::pi;
    const double f1 = 110.0 + 27.5 * (seed % 9);
    const double f2 = f1 * 1.5 + 3.0;
    const double f3 = f1 * 2.52;
    std::vector<std::uint16_t> samples(count);
    std::uint32_t noise = seed * 2'654'435'761u + 1;
    for (std::size_t i = 0; i < count; ++i) {
        // Time counts from `first`, so the tones of neighbouring ranges join up. The noise starts
        // again from the seed on each call.
        const double t = static_cast<double>(first + i) / rate;
        // Swings between 0.2 and 1.0. The first tone grows with it while the third fades, so the
        // mix changes over time.
        const double swell = 0.6 + 0.4 * std::sin(tau * 0.25 * t + seed);
        double v = 900.0 * swell * std::sin(tau * f1 * t) + 500.0 * std::sin(tau * f2 * t + 1.0) +
                   250.0 * (1.0 - swell) * std::sin(tau * f3 * t + 2.0);
        noise = noise * 1'103'515'245u + 12'345u;
        v += static_cast<double>(noise >> 29) - 3.5;  // -3.5 to 3.5
        // The tones and noise reach about 1,404 either side of 2,048, so values stay near 644 to
        // 3,452 and the clamp to 12 bits is a guard.
        samples[i] = static_cast<std::uint16_t>(std::clamp(std::lround(2048.0 + v), 0L, 4095L));
    }
    return samples;
}

std::vector<std::uint8_t> pack_samples(std::span<const std::uint16_t> samples) {
    std::vector<std::uint8_t> out;
    out.reserve(samples.size() * 3 / 2 + 2);
    for (std::size_t j = 0; j + 1 < samples.size(); j += 2) {
        const unsigned a = samples[j];
        const unsigned b = samples[j + 1];
        // Low byte of the first, both high nibbles, low byte of the second: 0xABC and 0x123 become
        // BC 1A 23.
        out.push_back(byte_of(a));
        out.push_back(byte_of(a >> 8 | (b >> 8) << 4));
        out.push_back(byte_of(b));
    }
    // An odd last sample takes two bytes, the upper nibble of the second being 0: 0xABC becomes BC
    // 0A.
    if (samples.size() % 2 == 1) {
        out.push_back(byte_of(samples.back()));
        out.push_back(byte_of(samples.back() >> 8));
    }
    return out;
}

std::vector<std::uint8_t> literal_heavy_stream(std::size_t output, std::uint32_t seed) {
    return random_stream(output, seed, false);
}

std::vector<std::uint8_t> match_heavy_stream(std::size_t output, std::uint32_t seed) {
    return random_stream(output, seed, true);
}

AudioBlock audio_block(std::uint32_t codec, std::size_t m, std::uint32_t seed) {
    // These codecs get data that begins 1 or 2 bytes into a three-byte pair of samples; the others
    // start on a pair.
    const std::size_t offset = codec == 5 || codec == 11 ? 1 : codec == 6 || codec == 12 ? 2 : 0;
    // Samples from a point well into the tones, so that blocks of different seeds differ.
    const std::vector<std::uint8_t> packed =
        pack_samples(mixed_tones(std::size_t{seed} * 7'001, 2 * (m + offset) / 3 + 2, seed));
    // Enough samples were packed to cover the offset and `m`: for 4,096 bytes at offset 0, 2,732
    // samples give 4,098 bytes. `m` then shrinks until the codec can carry the data, so the block
    // may be shorter than asked.
    const std::span<const std::uint8_t> samples = std::span(packed).subspan(offset);
    while (m > 0 && !codec_can_carry(codec, samples.first(m))) --m;
    AudioBlock block;
    block.codec = codec;
    block.bytes.assign(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(m));
    auto encoder = std::make_unique<BlockEncoder>();
    // A block without a valid payload would make the measurements meaningless, so the run ends
    // here.
    if (encode_block(codec, block.bytes, *encoder, block.payload) != BlockEncoding::ok) {
        std::fprintf(stderr, "the writer could not encode a codec %u block\n", codec);
        std::abort();
    }
    return block;
}

EntryData workload_entry(int index, std::size_t blocks) {
    EntryData entry;
    const std::size_t sample_count = 2 * (blocks * block_target) / 3 + 2;
    entry.samples = pack_samples(mixed_tones(0, sample_count, static_cast<std::uint32_t>(index) + 1));
    auto encoder = std::make_unique<BlockEncoder>();
    std::vector<std::uint8_t> payload;
    std::size_t pos = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint32_t codec = codec_for(static_cast<std::size_t>(index), b, pos);
        std::size_t m = block_target;
        const std::span<const std::uint8_t> data(entry.samples);
        while (m >= block_shortest && !codec_can_carry(codec, data.subspan(pos, m))) --m;
        if (m < block_shortest) {  // the regrouping's end rules do not fit here: codec 3 does
            codec = 3;
            m = block_target;
        }
        if (encode_block(codec, data.subspan(pos, m), *encoder, payload) != BlockEncoding::ok) {
            std::fprintf(stderr, "the writer could not encode a codec %u block\n", codec);
            std::abort();
        }
        entry.blocks.push_back({codec, payload, m});
        pos += m;
        entry.ends.push_back(pos);
    }
    entry.samples.resize(pos);
    return entry;
}

}  // namespace zel::bench
