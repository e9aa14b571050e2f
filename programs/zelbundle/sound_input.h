// Sound files as pack and replace take them, read with libsndfile: WAV in all its forms, AIFF,
// FLAC, Ogg Vorbis and the other formats it reads, mono or stereo, in any sample format, as
// 12-bit samples. A file or standard input ("-").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel {

// The bytes of standard input, read once for the one input that is "-".
struct PipedInput {
    bool read = false;
    int error = 0;                    // of the read, or 0
    bool too_long = false;            // it held more than max_piped_bytes
    std::vector<std::uint8_t> bytes;
};

// The input's bytes and libsndfile's handle on them, closed when the input goes.
struct SoundFile;

struct SoundInput {
    std::string path;   // as given; "-" for standard input
    std::string shown;  // for messages: the path, printable, or "standard input"
    std::unique_ptr<SoundFile> file;
    std::uint32_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint64_t frames = 0;     // the frames that will be read
    bool exact_samples = false;   // the samples come from the extractor's layout: their number
                                  // is that of the sound the WAV was extracted from
    std::string encoding;         // "16-bit", "FLAC 24-bit", "32-bit float", "Ogg Vorbis", ...
    std::vector<std::string> notes;  // what is not packed, said but no reason to refuse

    SoundInput();
    SoundInput(SoundInput&&) noexcept;
    SoundInput& operator=(SoundInput&&) noexcept;
    ~SoundInput();
};

// Opens `path` ("-": standard input, read into `piped` the first time) and checks it: a sound that
// libsndfile reads, of 1 or 2 channels, at a rate above 0, whose samples are all in the file. A
// WAV file's own data chunk length decides its frames: an odd length in a 16-bit file is the
// extractor's layout (its 3 or 1 bytes of padding are dropped), a length of 0xFFFFFFFF runs to
// the end of the file, and a chunk that ends inside a frame keeps its whole frames (a note). False,
// with `error` saying, in a whole message, what is wrong and what to do, for anything that cannot
// be packed.
bool open_sound_input(const std::string& path, PipedInput& piped, SoundInput& input,
                      std::string& error);

// Whether the input's frames fit `sample_room` samples (head_sample_room, writer/sound_head.h); else `error` says so in seconds.
bool check_sound_length(const SoundInput& input, std::uint64_t sample_room, std::string& error);

// Reads the frames as unsigned 12-bit samples, channels interleaved: each sample is rounded to
// the nearest 12-bit step and clamped (v = (s + 32768 + 8) >> 4 at most 4095 for a 16-bit s), so a
// sample that the extractor wrote comes back exactly. An odd number of samples (mono) is made
// even, as one entry stores whole groups of two: with exact_samples one sample of silence
// (2048) is added; otherwise a last sample of silence is dropped (what re-saving the
// extractor's padding gives), else one is added.
bool read_sound_samples(SoundInput& input, std::vector<std::uint16_t>& samples, std::string& error);

// Closes the input's file, once all of it is read: its fields are kept.
void close_sound_input(SoundInput& input);

}  // namespace zel
