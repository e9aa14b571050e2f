// The words of the public statuses, events and kinds: one switch for each, so that a value added
// to one without its word fails to build.
#include "zelmusic/status_names.h"

namespace zelmusic {

// Gives the fixed word for a value of each public enumeration here, spelled as the enumerator
// itself. The functions share no state, and those of one name are overloads chosen by the
// argument's type, so the word alone may not tell its list: too_large comes from EntryStatus,
// PackStatus, ReplaceStatus and DiagnosticKind alike. The views point at string literals, so they
// stay valid for the whole run and need no copy. No switch has a default label, since one could
// keep the compiler from warning of a missing case.
std::string_view status_name(OpenStatus status) {
    switch (status) {
        case OpenStatus::ok: return "ok";
        case OpenStatus::records_cut: return "records_cut";
        case OpenStatus::cannot_open: return "cannot_open";
        case OpenStatus::not_a_bundle: return "not_a_bundle";
    }
    // Reached only by a value outside the enumerators, such as a number cast to the type; without
    // it the function would end with no value returned, which is undefined.
    return "unknown";
}

// Six of these words are DiagnosticKind words too, but truncated and unreadable are
// entry_truncated and entry_unreadable there, so a status word cannot always serve as a
// diagnostic's.
std::string_view status_name(EntryStatus status) {
    switch (status) {
        case EntryStatus::ok: return "ok";
        case EntryStatus::no_record: return "no_record";
        case EntryStatus::truncated: return "truncated";
        case EntryStatus::invalid_header: return "invalid_header";
        case EntryStatus::too_many_blocks: return "too_many_blocks";
        case EntryStatus::too_large: return "too_large";
        case EntryStatus::bad_sound_tag: return "bad_sound_tag";
        case EntryStatus::no_data_chunk: return "no_data_chunk";
        case EntryStatus::write_failed: return "write_failed";
        case EntryStatus::unreadable: return "unreadable";
    }
    return "unknown";
}

// output_limit and too_many_entries are spelled the same in ExtractEventKind, so a status and an
// event read alike; unreadable has no event of that name.
std::string_view status_name(ExtractStatus status) {
    switch (status) {
        case ExtractStatus::ok: return "ok";
        case ExtractStatus::unreadable: return "unreadable";
        case ExtractStatus::output_limit: return "output_limit";
        case ExtractStatus::too_many_entries: return "too_many_entries";
    }
    return "unknown";
}

// Apart from ok, no word here appears in another list.
std::string_view status_name(FindStatus status) {
    switch (status) {
        case FindStatus::ok: return "ok";
        case FindStatus::index_past_end: return "index_past_end";
        case FindStatus::no_name: return "no_name";
        case FindStatus::several: return "several";
    }
    return "unknown";
}

// Takes the public PackStatus, not the zel::PackStatus that encode_samples translates. too_long
// covers four different bounds, so the word needs limit_name beside it to say which one was
// passed.
std::string_view status_name(PackStatus status) {
    switch (status) {
        case PackStatus::ok: return "ok";
        case PackStatus::bad_name: return "bad_name";
        case PackStatus::bad_format: return "bad_format";
        case PackStatus::bad_sample: return "bad_sample";
        case PackStatus::too_long: return "too_long";
        case PackStatus::too_large: return "too_large";
        case PackStatus::mismatch: return "mismatch";
        case PackStatus::write_failed: return "write_failed";
        case PackStatus::source_failed: return "source_failed";
        case PackStatus::no_data_chunk: return "no_data_chunk";
        case PackStatus::bundle_missing: return "bundle_missing";
        case PackStatus::not_the_entry: return "not_the_entry";
        case PackStatus::entry_missing: return "entry_missing";
        case PackStatus::bundle_changed: return "bundle_changed";
    }
    return "unknown";
}

// Ten of the sixteen words are PackStatus words too. bundle_missing, not_the_entry, entry_missing
// and bundle_changed have no counterpart here, so a pack status cannot always be turned into a
// replace status by its word.
std::string_view status_name(ReplaceStatus status) {
    switch (status) {
        case ReplaceStatus::ok: return "ok";
        case ReplaceStatus::no_record: return "no_record";
        case ReplaceStatus::named_twice: return "named_twice";
        case ReplaceStatus::bad_name: return "bad_name";
        case ReplaceStatus::bad_format: return "bad_format";
        case ReplaceStatus::bad_sample: return "bad_sample";
        case ReplaceStatus::too_long: return "too_long";
        case ReplaceStatus::records_cut: return "records_cut";
        case ReplaceStatus::too_many_records: return "too_many_records";
        case ReplaceStatus::not_in_file: return "not_in_file";
        case ReplaceStatus::unreadable: return "unreadable";
        case ReplaceStatus::too_large: return "too_large";
        case ReplaceStatus::mismatch: return "mismatch";
        case ReplaceStatus::write_failed: return "write_failed";
        case ReplaceStatus::source_failed: return "source_failed";
        case ReplaceStatus::no_data_chunk: return "no_data_chunk";
    }
    return "unknown";
}

// started, written and failed are also EntryEvent words, so the word alone does not tell which
// kind of event it names.
std::string_view event_name(ExtractEventKind kind) {
    switch (kind) {
        case ExtractEventKind::started: return "started";
        case ExtractEventKind::written: return "written";
        case ExtractEventKind::skipped: return "skipped";
        case ExtractEventKind::failed: return "failed";
        case ExtractEventKind::output_limit: return "output_limit";
        case ExtractEventKind::too_many_entries: return "too_many_entries";
        case ExtractEventKind::stale_removed: return "stale_removed";
    }
    return "unknown";
}

// Only checked, encoded and note are words that ExtractEventKind lacks.
std::string_view event_name(EntryEvent kind) {
    switch (kind) {
        case EntryEvent::checked: return "checked";
        case EntryEvent::started: return "started";
        case EntryEvent::encoded: return "encoded";
        case EntryEvent::written: return "written";
        case EntryEvent::failed: return "failed";
        case EntryEvent::note: return "note";
    }
    return "unknown";
}

// Tells which bound a too_long sound passed: open_source sets samples before any sample is read,
// and encode_samples sets blocks, bytes or data once the encoder has answered.
std::string_view limit_name(SoundLimit limit) {
    switch (limit) {
        case SoundLimit::samples: return "samples";
        case SoundLimit::blocks: return "blocks";
        case SoundLimit::bytes: return "bytes";
        case SoundLimit::data: return "data";
    }
    return "unknown";
}

// None of these is a DiagnosticKind word, so a kind's word tells which of the two lists it came
// from.
std::string_view kind_name(NoteKind kind) {
    switch (kind) {
        case NoteKind::sample_rate: return "sample_rate";
        case NoteKind::channels: return "channels";
        case NoteKind::bits: return "bits";
        case NoteKind::length: return "length";
        case NoteKind::chunks_kept: return "chunks_kept";
        case NoteKind::clamped: return "clamped";
        case NoteKind::decoder_rate: return "decoder_rate";
        case NoteKind::converted: return "converted";
        case NoteKind::old_sound_unreadable: return "old_sound_unreadable";
    }
    return "unknown";
}

// unknown_codec, corrupt_block and data_truncated have no word in the status lists, so only a
// diagnostic names them.
std::string_view kind_name(DiagnosticKind kind) {
    switch (kind) {
        case DiagnosticKind::bundle_unopenable: return "bundle_unopenable";
        case DiagnosticKind::header_short: return "header_short";
        case DiagnosticKind::directory_past_end: return "directory_past_end";
        case DiagnosticKind::directory_cut: return "directory_cut";
        case DiagnosticKind::directory_unreadable: return "directory_unreadable";
        case DiagnosticKind::entry_truncated: return "entry_truncated";
        case DiagnosticKind::invalid_header: return "invalid_header";
        case DiagnosticKind::too_many_blocks: return "too_many_blocks";
        case DiagnosticKind::unknown_codec: return "unknown_codec";
        case DiagnosticKind::corrupt_block: return "corrupt_block";
        case DiagnosticKind::too_large: return "too_large";
        case DiagnosticKind::bad_sound_tag: return "bad_sound_tag";
        case DiagnosticKind::unknown_chunk: return "unknown_chunk";
        case DiagnosticKind::no_data_chunk: return "no_data_chunk";
        case DiagnosticKind::data_truncated: return "data_truncated";
        case DiagnosticKind::write_failed: return "write_failed";
        case DiagnosticKind::entry_unreadable: return "entry_unreadable";
        case DiagnosticKind::unknown_chunks_unshown: return "unknown_chunks_unshown";
    }
    return "unknown";
}

}  // namespace zelmusic
