// Byte sequences and sounds for the writer's round-trip tests: the kinds of data a block meets.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "writer/sound_builder.h"

namespace zel::test {

enum class DataKind { random, runs, zeros, silence, tone, period256, period4096 };

inline const char* kind_name(DataKind kind) {
    switch (kind) {
        case DataKind::random: return "random";
        case DataKind::runs: return "runs";
        case DataKind::zeros: return "zeros";
        case DataKind::silence: return "silence";
        case DataKind::tone: return "tone";
        case DataKind::period256: return "period256";
        default: return "period4096";
    }
}

inline const std::vector<DataKind> all_kinds = {
    DataKind::random,  DataKind::runs,      DataKind::zeros,     DataKind::silence,
    DataKind::tone,    DataKind::period256, DataKind::period4096,
};

// The lengths a block's edges lie at: empty, the first control word's 16 bits, the short and
// long windows, the block buffer's end.
inline const std::vector<std::size_t> edge_lengths = {0,    1,    2,    17,   18,   19,   255,
                                                      256,  257,  4095, 4096, 4097, 9999, 10000};

// 12-bit samples of a sine tone around the middle value 2048.
inline std::vector<std::uint16_t> tone_samples(std::size_t count, double hertz, double amplitude,
                                               double rate = 22050.0) {
    std::vector<std::uint16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double v = 2048.0 + amplitude * std::sin(2.0 * 3.14159265358979 * hertz *
                                                        static_cast<double>(i) / rate);
        samples[i] = static_cast<std::uint16_t>(std::lround(std::fmin(4095.0, std::fmax(0.0, v))));
    }
    return samples;
}

inline std::vector<std::uint8_t> packed(const std::vector<std::uint16_t>& samples) {
    std::vector<std::uint8_t> out;
    pack_12bit(samples, out);
    return out;
}

// `length` bytes of `kind`; the same `seed` gives the same bytes.
inline std::vector<std::uint8_t> make_data(DataKind kind, std::size_t length, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out;
    out.reserve(length + 3);
    switch (kind) {
        case DataKind::random:
            while (out.size() < length) out.push_back(static_cast<std::uint8_t>(rng()));
            break;
        case DataKind::runs:
            while (out.size() < length) out.insert(out.end(), 1 + rng() % 40, static_cast<std::uint8_t>(rng()));
            break;
        case DataKind::zeros:
            out.assign(length, 0);
            break;
        case DataKind::silence:  // packed 12-bit samples of 2048
            while (out.size() < length) out.insert(out.end(), {0x00, 0x88, 0x00});
            break;
        case DataKind::tone:
            out = packed(tone_samples(length * 2 / 3 + 2, 441.0 + seed, 1500.0));
            break;
        case DataKind::period256:
        case DataKind::period4096: {
            const std::size_t period = kind == DataKind::period256 ? 256 : 4096;
            for (std::size_t i = 0; i < period && out.size() < length; ++i) out.push_back(static_cast<std::uint8_t>(rng()));
            while (out.size() < length) out.push_back(out[out.size() - period]);
            break;
        }
    }
    out.resize(length);
    return out;
}

}  // namespace zel::test
