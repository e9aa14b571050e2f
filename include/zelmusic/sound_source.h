// Sounds to be written into a bundle, given a piece at a time: a sound source says the sound's
// form and yields its samples on demand, so that the library never needs a whole input at once.
// The library rounds every sample to the 12 bits an entry stores.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace zelmusic {

// What a source says of its sound once opened.
struct SoundForm {
    std::uint32_t sample_rate = 0;  // not 0
    std::uint32_t channels = 0;     // not 0
    std::uint64_t frames = 0;       // the frames that will be read; reading stops there
    // The samples are exactly those of a sound of the bundle (as from a WAV file the extractor
    // wrote): an odd number of samples gets one of silence more, never one fewer.
    bool exact_samples = false;
    // What the source made of its file, for the notes (0: nothing of the kind).
    std::uint32_t stated_rate = 0;  // where the file's decoder chooses the rate it gives (Opus,
                                    // at 8000 to 48000 Hz): the rate the file says its sound was
                                    // made at, which may be the same
    std::uint32_t converted_from_rate = 0;      // the source resampled the file's sound from it
    std::uint32_t converted_from_channels = 0;  // the source mixed it from this many channels
};

// A sound, as callbacks. `open` is called on the caller's thread, once for the check that comes
// before anything is written and once more for the writing (a source opened again reads from
// its start); `read` and `end` come after an `open` that succeeded, on a worker thread when
// `on_workers` is set (never two calls at once for one source), else on the caller's.
//
// The samples are in [-1, 1), a 16-bit sample s as s / 32768, channels interleaved; each is
// rounded to the nearest 12-bit step, halves up, and clamped: v = min((s + 32768 + 8) >> 4, 4095)
// for a 16-bit s, so that a sample the extractor wrote comes back exactly. An odd number of
// samples (a mono sound) is made even, as an entry stores whole pairs: with `exact_samples` a
// sample of silence is added; otherwise a last sample of silence is dropped (what saving the
// extractor's padding again gives), else one is added.
//
// Why a source cannot be opened or read is the source's to keep and to say: the library says
// only that it failed (source_failed).
struct SoundSource {
    // Opens the sound and gives its form; false when it cannot be read.
    std::function<bool(SoundForm& form)> open;
    // The next samples into `samples` (whole frames, as many as it holds at most): returns the
    // frames given, 0 at the end of the sound, or a negative number when the read failed.
    std::function<std::int64_t(std::span<double> samples)> read;
    // The library is done with the sound (after a check, a whole reading or a failure): what was
    // opened is closed. False when the reading turned out to have failed after all (the file
    // changed while it was read): taken only after a whole reading. May be empty.
    std::function<bool()> end;
    bool on_workers = true;  // `read` and `end` may run on a worker thread
};

}  // namespace zelmusic
