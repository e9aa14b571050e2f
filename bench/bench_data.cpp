#include "bench/bench_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <random>

#include "writer/block_encoder.h"

namespace zel::bench {

namespace {

std::uint8_t byte_of(std::uint64_t value) { return static_cast<std::uint8_t>(value); }

// Writes a stream step by step, placing each control word where the decoder reloads: at the
// taking of the 16th bit of the word before, ahead of that step's data bytes.
struct StreamWriter {
    std::vector<std::uint8_t> bytes{0, 0};
    std::size_t control_at = 0;  // the control word being filled
    unsigned bits = 0;           // its bits used so far
};

void put_bit(StreamWriter& w, unsigned bit) {
    w.bytes[w.control_at + w.bits / 8] =
        byte_of(w.bytes[w.control_at + w.bits / 8] | bit << (w.bits % 8));
    if (++w.bits == 16) {  // the decoder reloads here, before this step's data bytes
        w.control_at = w.bytes.size();
        w.bytes.push_back(0);
        w.bytes.push_back(0);
        w.bits = 0;
    }
}

void put_literal(StreamWriter& w, std::uint8_t byte) {
    put_bit(w, 1);
    w.bytes.push_back(byte);
}

// A match of `length` 3 to 18 bytes, `distance` 1 to 4096 back: the short form when it fits
// (length up to 6, distance up to 256), else the long form (with its e byte for length 3).
void put_match(StreamWriter& w, unsigned length, unsigned distance) {
    put_bit(w, 0);
    if (length <= 6 && distance <= 256) {
        put_bit(w, 0);
        put_bit(w, (length - 3) >> 1);
        put_bit(w, (length - 3) & 1);
        w.bytes.push_back(byte_of(256 - distance));
        return;
    }
    put_bit(w, 1);
    const unsigned place = 4096 - distance;  // lo + 256 * (hi div 16)
    w.bytes.push_back(byte_of(place));
    if (length == 3) {
        w.bytes.push_back(byte_of((place >> 8) << 4));
        w.bytes.push_back(1);  // any e but 0
    } else {
        w.bytes.push_back(byte_of((place >> 8) << 4 | (length - 3)));
    }
}

void put_end(StreamWriter& w) {
    put_bit(w, 0);
    put_bit(w, 1);
    w.bytes.insert(w.bytes.end(), {0, 0, 0});
}

// A random stream of literals and matches; with `mostly_matches` one step in eight is a
// literal, else one in twelve is a match.
std::vector<std::uint8_t> random_stream(std::size_t output, std::uint32_t seed, bool mostly_matches) {
    std::mt19937 random(seed);
    StreamWriter w;
    std::size_t written = 0;
    while (written < output) {
        const bool literal = mostly_matches ? random() % 8 == 0 : random() % 12 != 0;
        const std::size_t room = output - written;
        if (literal || written == 0 || room < 3) {
            put_literal(w, byte_of(random()));
            ++written;
            continue;
        }
        const unsigned length = static_cast<unsigned>(std::min<std::size_t>(3 + random() % 16, room));
        // Half near (short matches and overlapping runs), half anywhere in the window.
        const std::size_t reach = std::min<std::size_t>(written, random() % 2 == 0 ? 256 : 4096);
        const unsigned distance = static_cast<unsigned>(1 + random() % reach);
        put_match(w, length, distance);
        written += length;
    }
    put_end(w);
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
        const double t = static_cast<double>(first + i) / rate;
        const double swell = 0.6 + 0.4 * std::sin(tau * 0.25 * t + seed);
        double v = 900.0 * swell * std::sin(tau * f1 * t) + 500.0 * std::sin(tau * f2 * t + 1.0) +
                   250.0 * (1.0 - swell) * std::sin(tau * f3 * t + 2.0);
        noise = noise * 1'103'515'245u + 12'345u;
        v += static_cast<double>(noise >> 29) - 3.5;  // -3.5 to 3.5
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
        out.push_back(byte_of(a));
        out.push_back(byte_of(a >> 8 | (b >> 8) << 4));
        out.push_back(byte_of(b));
    }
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
    const std::size_t offset = codec == 5 || codec == 11 ? 1 : codec == 6 || codec == 12 ? 2 : 0;
    // Samples from a point well into the tones, so that blocks of different seeds differ.
    const std::vector<std::uint8_t> packed =
        pack_samples(mixed_tones(std::size_t{seed} * 7'001, 2 * (m + offset) / 3 + 2, seed));
    const std::span<const std::uint8_t> samples = std::span(packed).subspan(offset);
    while (m > 0 && !codec_can_carry(codec, samples.first(m))) --m;
    AudioBlock block;
    block.codec = codec;
    block.bytes.assign(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(m));
    auto encoder = std::make_unique<BlockEncoder>();
    if (encode_block(codec, block.bytes, *encoder, block.payload) != BlockEncoding::ok) {
        std::fprintf(stderr, "the writer could not encode a codec %u block\n", codec);
        std::abort();
    }
    return block;
}

}  // namespace zel::bench
