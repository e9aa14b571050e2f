// The words for the library's statuses, events and kinds, for a caller that hands them on as
// words (a binding to another language, JSON): each is the enumerator's own name ("ok",
// "too_long", "corrupt_block"), and "unknown" for a value that names none.
#pragma once

#include <string_view>

#include "zelmusic/bundle.h"
#include "zelmusic/diagnostic.h"
#include "zelmusic/export.h"
#include "zelmusic/extract.h"
#include "zelmusic/names.h"
#include "zelmusic/pack.h"
#include "zelmusic/sound_notes.h"

namespace zelmusic {

ZELMUSIC_EXPORT std::string_view status_name(OpenStatus status);
ZELMUSIC_EXPORT std::string_view status_name(EntryStatus status);
ZELMUSIC_EXPORT std::string_view status_name(ExtractStatus status);
ZELMUSIC_EXPORT std::string_view status_name(FindStatus status);
ZELMUSIC_EXPORT std::string_view status_name(PackStatus status);
ZELMUSIC_EXPORT std::string_view status_name(ReplaceStatus status);

// What happened: an extraction's events, a pack's or a replace's.
ZELMUSIC_EXPORT std::string_view event_name(ExtractEventKind kind);
ZELMUSIC_EXPORT std::string_view event_name(EntryEvent kind);

// Which bound a sound that is too long passes.
ZELMUSIC_EXPORT std::string_view limit_name(SoundLimit limit);

// What a diagnostic is about.
ZELMUSIC_EXPORT std::string_view kind_name(DiagnosticKind kind);

// What a note of pack or replace says (zelmusic/sound_notes.h).
ZELMUSIC_EXPORT std::string_view kind_name(NoteKind kind);

}  // namespace zelmusic
