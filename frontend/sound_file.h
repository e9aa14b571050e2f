// Sound files as pack and replace take them, read with libsndfile: WAV in all its forms, AIFF,
// FLAC, Ogg Vorbis and the other formats it reads, mono or stereo, in any sample format, as a
// sound source of the library (which rounds the samples to 12 bits). A file or standard input
// ("-").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <zelmusic/sound_source.h>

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
    bool not_a_sound = false;     // libsndfile reads no sound in it (the error says so)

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

// Why a sound of `form` does not fit the `sample_room` samples of an entry, in seconds, with what
// to do, naming its file in the sox lines: the whole message for `input`.
std::string too_long_text(const SoundInput& input, const zelmusic::SoundForm& form,
                          std::uint64_t sample_room);

// Closes the input's file, once all of it is read: its fields are kept.
void close_sound_input(SoundInput& input);

// A sound file as a source: `open` is open_sound_input of `path` (`input.notes` then say what is
// not packed), `read` gives its frames as libsndfile reads them, `end` closes it. Why it cannot
// be opened or read is in `error`, a whole message.
struct SoundFileSource {
    std::string path;
    PipedInput* piped = nullptr;  // for "-"
    SoundInput input;
    std::string error;
    std::uint64_t done = 0;    // frames read since it was opened
    bool read_failed = false;  // libsndfile stopped: `error` says why
};

// The callbacks over `file`, which must outlive them.
zelmusic::SoundSource sound_file_source(SoundFileSource& file);

}  // namespace zel
