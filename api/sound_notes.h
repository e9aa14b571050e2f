// The notes of a new sound (zelmusic/sound_notes.h) made from what pack and replace learn of it.
#pragma once

#include <cstdint>
#include <vector>

#include "zelmusic/inspect.h"
#include "zelmusic/pack.h"
#include "zelmusic/sound_notes.h"

namespace zelmusic::api {

// What a new sound of `form` changes of the entry it replaces, whose sound was `old` (none when
// that could not be read): rate, channels, bits and length, and beside a new length the chunks
// kept as they were.
void add_change_notes(const EntryInspection& old, const SoundForm& form, std::vector<SoundNote>& notes);

// What the source made of its file: a decoder's own rate, a conversion.
void add_source_notes(const SoundForm& form, std::vector<SoundNote>& notes);

// The samples clamped, when any, of the `samples_read` samples read.
void add_clamp_note(const SoundFacts& facts, std::uint64_t samples_read, std::vector<SoundNote>& notes);

// That the entry replaced has no sound whose chunks could be kept, and why.
SoundNote old_sound_note(std::vector<Diagnostic> diagnostics);

}  // namespace zelmusic::api
