// What packing and replacing say of a new sound that is no reason to refuse it, as values: each
// change it brings to the entry it replaces (old -> new), the old sound's chunks kept beside a new
// length, the samples clamped to full scale, what its source made of its file (a decoder's own
// rate, a conversion). The events of pack_bundle and replace_bundle carry them; note_text and
// notes_line give their words, the same in zelbundle, the page and the Python module.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zelmusic/diagnostic.h"
#include "zelmusic/export.h"

namespace zelmusic {

enum class NoteKind : std::uint8_t {
    // What the new sound changes of the entry it replaces: `was` the old value, `now` the new.
    sample_rate = 0,  // in Hz
    channels = 1,
    bits = 2,         // bits per sample (`now`: the 12 an entry stores)
    length = 3,       // frames, the old at `was_rate`, the new at `now_rate` (the same length at
                      // another rate is no new length)
    chunks_kept = 4,  // `chunks`: the old sound's chunks of known length, kept as they were beside
                      // a new length, so that they may describe the old sound
    // What became of the samples.
    clamped = 5,  // `was`: the samples past full scale, made full scale; `now`: all the samples;
                  // `peak`: the largest magnitude read (1: full scale)
    // What the source made of its file (SoundForm).
    decoder_rate = 6,  // `now_rate`: the rate the file's decoder chose; `was_rate`: the rate the
                       // file says its sound was made at (SoundForm::stated_rate)
    converted = 7,     // the source converted its file's sound: `was_rate` and `was` (channels)
                       // to `now_rate` and `now`
    // The entry replaced has no sound whose chunks could be kept (`diagnostics` say why): the new
    // sound gets a fresh start.
    old_sound_unreadable = 8,
};

// A chunk of the old sound kept as it was.
struct KeptChunk {
    std::uint32_t tag = 0;     // four bytes, the first in the top 8 bits
    std::uint64_t length = 0;  // its length field
};

struct SoundNote {
    NoteKind kind = NoteKind::sample_rate;
    std::uint64_t was = 0;
    std::uint64_t now = 0;
    std::uint32_t was_rate = 0;
    std::uint32_t now_rate = 0;
    double peak = 0;
    std::vector<KeptChunk> chunks;
    std::vector<Diagnostic> diagnostics;
};

// The words of one note, as zelbundle says it after "note: entry 3 "NAME": ": "22050 -> 48000
// Hz", "mono -> stereo", "16 -> 12 bits", "2.000 -> 3.500 s", "kept as they were: TEXT 17 bytes,
// REGN 8 bytes; they may describe the old sound", "63568 of 154348 samples clamped to full scale
// (peak 1.873)", "decoded at 48000 Hz, its decoder's own rate; the file was made from 44100 Hz",
// "converted from stereo at 48000 Hz to mono at 22050 Hz", "has no sound whose chunks could be
// kept (Compressed sound 3 truncated); it gets a new one". A bundle's bytes in them (tags,
// messages) are printable().
ZELMUSIC_EXPORT std::string note_text(const SoundNote& note);

// An entry's notes on one line: the changes of its form (rate, channels, bits, length) joined by
// ", ", then each other note after "; ". "" for none.
ZELMUSIC_EXPORT std::string notes_line(std::span<const SoundNote> notes);

}  // namespace zelmusic
