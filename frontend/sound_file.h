// Sound files as pack and replace take them, read with libsndfile: WAV in all its forms, AIFF,
// FLAC, Ogg Vorbis and the other formats it reads, mono or stereo, in any sample format, as a
// sound source of the library (which rounds the samples to 12 bits). A file or standard input
// ("-").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <zelmusic/pack.h>
#include <zelmusic/sound_source.h>

#include "frontend/sound_conversion.h"

namespace zel {

// The file name a sound on standard input is named after, as a record.
inline constexpr const char* piped_file_name = "stdin.wav";

// The bytes of standard input, read once for the one input that is "-"; or bytes given in its
// place (given_sound_bytes), which messages call `shown`.
struct PipedInput {
    std::string shown = "standard input";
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
    bool frames_at_least = false; // it holds more than `frames`, which are more than any entry
                                  // holds (counted, as its header gave far more)
    bool exact_samples = false;   // the samples come from the extractor's layout: their number
                                  // is that of the sound the WAV was extracted from
    std::uint32_t stated_rate = 0;  // an Opus file's: its decoder chooses the rate; this is the
                                    // one the file says its sound was made at
    std::string encoding;         // "16-bit", "FLAC 24-bit", "32-bit float", "Ogg Vorbis", ...
    std::vector<std::string> notes;  // what is not packed, said but no reason to refuse
    bool not_a_sound = false;     // libsndfile reads no sound in it (the error says so)

    SoundInput();
    SoundInput(SoundInput&&) noexcept;
    SoundInput& operator=(SoundInput&&) noexcept;
    ~SoundInput();
};

// `bytes` as the input "-" reads, named `shown` in messages, under the same bound of size as
// standard input.
void given_sound_bytes(PipedInput& piped, std::vector<std::uint8_t> bytes, std::string shown);

// Opens `path` ("-": standard input, read into `piped` the first time) and checks it: a sound that
// libsndfile reads, of 1 or 2 channels, at a rate above 0, whose samples are all in the file. A
// WAV file's own data chunk length decides its frames: an odd length in a 16-bit file is the
// extractor's layout (its 3 or 1 bytes of padding are dropped), a length of 0xFFFFFFFF runs to
// the end of the file, and a chunk that ends inside a frame keeps its whole frames (a note). False,
// with `error` saying, in a whole message, what is wrong and what to do, for anything that cannot
// be packed.
bool open_sound_input(const std::string& path, PipedInput& piped, SoundInput& input,
                      std::string& error);

// The sox lines that cut the sound of `input` (of `form`) to the `sample_room` samples of an
// entry, or lower its rate, naming its own file: for the library's words (zelmusic::refusal_text).
zelmusic::RefusalHints refusal_hints(const SoundInput& input, const zelmusic::SoundForm& form,
                                     std::uint64_t sample_room);

// Closes the input's file, once all of it is read: its fields are kept.
void close_sound_input(SoundInput& input);

// A sound file as a source: `open` is open_sound_input of `path` (`input.notes` then say what is
// not packed), `read` gives its frames as libsndfile reads them, `end` closes it. Why it cannot
// be opened or read is in `error`, a whole message.
//
// With `match_rate` and `match_channels` (--match) a sound of another form is converted to them
// as it is read: mixed down to mono as the mean of its channels, or mono made stereo, then
// resampled by libsoxr (frontend/sound_conversion.h); the form it gives says what it was
// converted from.
struct SoundFileSource {
    std::string path;
    PipedInput* piped = nullptr;  // for "-"
    SoundInput input;
    std::string error;
    std::uint64_t done = 0;    // frames read since it was opened
    bool read_failed = false;  // libsndfile stopped: `error` says why
    std::uint32_t match_rate = 0;      // 0: the file's own
    std::uint32_t match_channels = 0;  // 0: the file's own
    SoundConversionPtr conversion;     // while a converted sound is read
};

// The callbacks over `file`, which must outlive them.
zelmusic::SoundSource sound_file_source(SoundFileSource& file);

}  // namespace zel
