// make_demo_bundle: writes a bundle of 84 short pieces of music, made here in code (tones,
// chords, arpeggios, melodies over a bass), 12-bit at 22,050 Hz, mono and stereo, with blocks of
// every codec. Nothing is taken from anywhere else.
//
//   make_demo_bundle BUNDLE [LIST]
//
// LIST, when given, gets one line per entry: the WAV file the extractor makes of it, its
// channels, sample rate and frames (samples per channel).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "format/endian.h"
#include "frontend/standard_streams.h"
#include "writer/bundle_writer.h"
#include "writer/pack_sound.h"
#include "writer/sound_builder.h"

namespace {

constexpr int entry_count = 84;
constexpr std::uint32_t rate = 22'050;
constexpr double pi = 3.14159265358979323846;

// Equal temperament around A4 = 440 Hz; note 0 is A4, 12 an octave up.
double note_hertz(int note) { return 440.0 * std::pow(2.0, note / 12.0); }

struct Voice {
    std::vector<int> notes;  // one after another, each `beat` seconds; a chord is several voices
    double beat = 0;         // 0: one note held for the whole piece
    double level = 1;        // share of the full amplitude
    double pan = 0.5;        // 0 left, 1 right (stereo only)
    int harmonics = 1;       // partials with falling strength, for a rounder timbre
};

struct Piece {
    std::string title;
    std::uint32_t channels = 1;
    double seconds = 3;
    std::vector<Voice> voices;
};

// A note's envelope: a short attack, then a slow decay, and a release at its end so that notes
// join without clicks.
double envelope(double t, double length) {
    const double attack = std::fmin(1.0, t / 0.01);
    const double release = std::fmin(1.0, (length - t) / 0.02);
    return attack * std::fmax(0.0, release) * (0.55 + 0.45 * std::exp(-3.0 * t));
}

double voice_value(const Voice& voice, double t, double total) {
    const double length = voice.beat > 0 ? voice.beat : total;
    const auto index = static_cast<std::size_t>(t / length);
    const int note = voice.notes[index % voice.notes.size()];
    const double local = t - static_cast<double>(index) * length;
    const double hertz = note_hertz(note);
    double v = 0;
    double norm = 0;
    for (int h = 1; h <= voice.harmonics; ++h) {
        v += std::sin(2 * pi * hertz * h * t) / h;
        norm += 1.0 / h;
    }
    return voice.level * envelope(local, length) * v / norm;
}

// Frames of 12-bit samples, channels interleaved, scaled so that no sum of voices clips. The
// frame count is even, so that the sample data is whole groups of three bytes.
std::vector<std::uint16_t> render(const Piece& piece) {
    auto frames = static_cast<std::size_t>(piece.seconds * rate);
    frames -= frames % 2;
    const bool stereo = piece.channels == 2;
    double left_most = 0;
    double right_most = 0;
    for (const Voice& voice : piece.voices) {
        left_most += voice.level * (stereo ? 2 * (1 - voice.pan) : 1);
        right_most += voice.level * 2 * voice.pan;
    }
    const double scale = 1900.0 / (stereo ? std::fmax(left_most, right_most) : left_most);

    std::vector<std::uint16_t> samples;
    samples.reserve(frames * piece.channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        double left = 0;
        double right = 0;
        for (const Voice& voice : piece.voices) {
            const double v = voice_value(voice, t, piece.seconds);
            left += v * (stereo ? 2 * (1 - voice.pan) : 1);
            right += v * 2 * voice.pan;
        }
        for (std::uint32_t c = 0; c < piece.channels; ++c) {
            const double v = 2048.0 + scale * (c == 0 ? left : right);
            samples.push_back(static_cast<std::uint16_t>(std::lround(std::fmin(4095.0, std::fmax(0.0, v)))));
        }
    }
    return samples;
}

const char* const key_names[] = {"A", "B flat", "B", "C", "C sharp", "D", "E flat", "E", "F", "F sharp", "G", "A flat"};

// Piece i: one of eight forms, in one of twelve keys, a few seconds long; every other piece
// stereo.
Piece compose(int i) {
    const int key = (i * 5) % 12 - 12;  // a circle of fourths, an octave below A4
    const auto up = [key](std::vector<int> steps) {
        for (int& s : steps) s += key;
        return steps;
    };
    Piece piece;
    piece.channels = i % 2 == 0 ? 1 : 2;
    piece.seconds = 2.0 + (i % 5) * 0.5;
    std::string form;
    switch (i % 8) {
        case 0:
            form = "tone";
            piece.voices = {{up({0}), 0, 1, 0.5, 1}};
            break;
        case 1:
            form = "major chord";
            piece.voices = {{up({0}), 0, 1, 0.2, 2}, {up({4}), 0, 1, 0.5, 2}, {up({7}), 0, 1, 0.8, 2}};
            break;
        case 2:
            form = "minor chord";
            piece.voices = {{up({0}), 0, 1, 0.3, 3}, {up({3}), 0, 1, 0.5, 3}, {up({7}), 0, 1, 0.7, 3},
                            {up({12}), 0, 0.5, 0.5, 1}};
            break;
        case 3:
            form = "arpeggio";
            piece.voices = {{up({0, 4, 7, 12, 16, 12, 7, 4}), 0.125, 1, 0.5, 2},
                            {up({-12}), 0, 0.6, 0.5, 2}};
            break;
        case 4:
            form = "scale";
            piece.voices = {{up({0, 2, 4, 5, 7, 9, 11, 12, 11, 9, 7, 5, 4, 2}), 0.2, 1, 0.6, 3}};
            break;
        case 5:
            form = "melody over a bass";
            piece.voices = {{up({12, 16, 19, 16, 17, 14, 12, 11}), 0.25, 1, 0.7, 2},
                            {up({-12, -5, -7, -5}), 0.5, 0.8, 0.3, 3}};
            break;
        case 6:
            form = "chord progression";
            piece.voices = {{up({0, 5, 7, 0}), 0.5, 1, 0.2, 2},
                            {up({4, 9, 11, 4}), 0.5, 1, 0.5, 2},
                            {up({7, 12, 14, 7}), 0.5, 1, 0.8, 2}};
            break;
        default:
            form = "fifths";
            piece.voices = {{up({0}), 0, 1, 0.1, 1}, {up({7}), 0, 1, 0.9, 1}};
            break;
    }
    piece.title = "Demo " + std::to_string(i) + ": " + form + " in " + key_names[(key + 24) % 12];
    return piece;
}

// The codecs of entry i's blocks, so that the bundle holds blocks of every one: chosen per block
// among all of them, or one family, or one codec (with a fallback where it cannot end a block).
zel::PackOptions codecs_for(int i) {
    static const zel::PackOptions choices[] = {
        {{}, {}},           {{3}, {}},           {{4, 5, 6}, {1}},  {{10, 11, 12}, {1}},
        {{4}, {3}},         {{5}, {3}},          {{6}, {3}},        {{10}, {3}},
        {{11}, {3}},        {{12}, {3}},         {{1}, {}},         {{2}, {}},
        {{}, {}},           {{1, 2, 3}, {}},     {{0}, {}},
    };
    return choices[static_cast<std::size_t>(i) % std::size(choices)];
}

}  // namespace

int main(int argc, char** argv) {
    if (zel::hold_standard_streams() != 0) return 1;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_demo_bundle BUNDLE [LIST]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    zel::AtomicFile file;
    if (const int error = zel::create_atomic(file, argv[1]); error != 0) {
        std::fprintf(stderr, "make_demo_bundle: %s: %s\n", argv[1], std::strerror(error));
        return 1;
    }
    std::FILE* list = argc == 3 ? std::fopen(argv[2], "w") : nullptr;
    if (argc == 3 && list == nullptr) {
        std::perror(argv[2]);
        return 1;
    }

    auto encoder = std::make_unique<zel::BlockEncoder>();
    zel::BundleWriter writer;
    writer.file = &file;
    zel::start_bundle(writer);
    std::size_t assembled = 0;
    std::size_t blocks = 0;
    for (int i = 0; i < entry_count; ++i) {
        const Piece piece = compose(i);
        const std::vector<std::uint16_t> samples = render(piece);
        const std::size_t frames = samples.size() / piece.channels;

        zel::SoundLayout layout;
        layout.sample_rate = rate;
        layout.channels = piece.channels;
        layout.chunks.push_back({"TEXT", std::vector<std::uint8_t>(piece.title.begin(), piece.title.end())});
        if (i % 3 == 0) {  // a loop over the whole piece
            std::vector<std::uint8_t> region;
            zel::append_be32(region, 0);
            zel::append_be32(region, static_cast<std::uint32_t>(frames));
            layout.chunks.push_back({"REGN", region});
            std::vector<std::uint8_t> jump;
            zel::append_be32(jump, 0);
            layout.chunks.push_back({"JUMP", jump});
        }
        if (i % 4 == 1) layout.chunks.push_back({"STOP", {}});
        zel::pack_12bit(samples, layout.data);

        zel::BuiltSound sound;
        zel::PackedSound packed;
        char name[16];
        std::snprintf(name, sizeof name, "DEMO%04d", i);
        if (zel::build_sound(layout, sound) != zel::BuildStatus::ok) {
            std::fprintf(stderr, "make_demo_bundle: entry %d: its sound cannot be laid out\n", i);
            return 1;
        }
        const zel::PackResult result =
            zel::pack_sound(sound.bytes, sound.data_offset, codecs_for(i), *encoder, packed);
        if (result.status != zel::PackStatus::ok) {
            std::fprintf(stderr, "make_demo_bundle: entry %d: %s\n", i,
                         zel::pack_result_text(result).c_str());
            return 1;
        }
        if (zel::add_sound(writer, name, "SND", packed) != zel::BundleWriteStatus::ok) break;
        assembled += packed.assembled;
        blocks += packed.blocks.size();
        if (list != nullptr) {
            std::fprintf(list, "zelmusic%03d.wav %u %u %zu\n", i, piece.channels, rate, frames);
        }
    }
    zel::finish_bundle(writer);
    const int error = writer.status == zel::BundleWriteStatus::ok ? zel::commit_atomic(file, true) : 0;
    if (writer.status != zel::BundleWriteStatus::ok || error != 0) {
        std::fprintf(stderr, "make_demo_bundle: %s: %s\n", argv[1],
                     error != 0 ? std::strerror(error) : zel::bundle_write_text(writer).c_str());
        return 1;
    }
    if (list != nullptr && std::fclose(list) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %d entries, %zu blocks, %zu bytes of sound in %llu bytes (%.1f %%), %.2f s\n",
                argv[1], entry_count, blocks, assembled,
                static_cast<unsigned long long>(writer.size),
                100.0 * static_cast<double>(writer.size) / static_cast<double>(assembled), seconds);
    return 0;
}
