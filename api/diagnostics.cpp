/*
 * Translates diagnostics and entry statuses between the library's internal types and the public
 * ones. Internal diagnostics reach a caller through a sink that converts each one as it is
 * reported and appends it to the caller's list. The way back serves text: a public diagnostic is
 * made internal again so that one message function words both. Going out can fail, because one
 * internal kind has no public counterpart; coming back cannot. Names are copied on the way out and
 * only viewed on the way back, so the two directions differ in who must outlive whom.
 */
#include "api/diagnostics.h"

#include <string>

#include "output/messages.h"

namespace zel::api {

namespace {

using Public = zelmusic::DiagnosticKind;

// Every kind named once each way, so that a kind added on either side fails to compile here
// until it is mapped.
bool public_kind(DiagnosticKind kind, Public& out) {
    // There is no default label, since one would hide a missing kind from the compiler's check of
    // the cases.
    switch (kind) {
        case DiagnosticKind::bundle_unopenable: out = Public::bundle_unopenable; return true;
        case DiagnosticKind::header_short: out = Public::header_short; return true;
        case DiagnosticKind::directory_past_end: out = Public::directory_past_end; return true;
        case DiagnosticKind::directory_cut: out = Public::directory_cut; return true;
        case DiagnosticKind::directory_unreadable: out = Public::directory_unreadable; return true;
        // The one kind without a public counterpart; `out` is left untouched.
        case DiagnosticKind::few_entries: return false;
        case DiagnosticKind::entry_truncated: out = Public::entry_truncated; return true;
        case DiagnosticKind::entry_unreadable: out = Public::entry_unreadable; return true;
        case DiagnosticKind::invalid_header: out = Public::invalid_header; return true;
        case DiagnosticKind::too_many_blocks: out = Public::too_many_blocks; return true;
        case DiagnosticKind::unknown_codec: out = Public::unknown_codec; return true;
        case DiagnosticKind::corrupt_block: out = Public::corrupt_block; return true;
        case DiagnosticKind::too_large: out = Public::too_large; return true;
        case DiagnosticKind::bad_sound_tag: out = Public::bad_sound_tag; return true;
        case DiagnosticKind::unknown_chunk: out = Public::unknown_chunk; return true;
        case DiagnosticKind::no_data_chunk: out = Public::no_data_chunk; return true;
        case DiagnosticKind::data_truncated: out = Public::data_truncated; return true;
        case DiagnosticKind::write_failed: out = Public::write_failed; return true;
        case DiagnosticKind::unknown_chunks_unshown: out = Public::unknown_chunks_unshown; return true;
    }
    // Reached only by a value that is none of the enumerators, which is then dropped like
    // few_entries.
    return false;
}

DiagnosticKind internal_kind(Public kind) {
    // Each case is the reverse of one in public_kind, so a kind sent out and brought back is the
    // same kind. diagnostic_text depends on that to word a message as the library would. A pair
    // changed in one switch must be changed in the other.
    switch (kind) {
        case Public::bundle_unopenable: return DiagnosticKind::bundle_unopenable;
        case Public::header_short: return DiagnosticKind::header_short;
        case Public::directory_past_end: return DiagnosticKind::directory_past_end;
        case Public::directory_cut: return DiagnosticKind::directory_cut;
        case Public::directory_unreadable: return DiagnosticKind::directory_unreadable;
        case Public::entry_truncated: return DiagnosticKind::entry_truncated;
        case Public::entry_unreadable: return DiagnosticKind::entry_unreadable;
        case Public::invalid_header: return DiagnosticKind::invalid_header;
        case Public::too_many_blocks: return DiagnosticKind::too_many_blocks;
        case Public::unknown_codec: return DiagnosticKind::unknown_codec;
        case Public::corrupt_block: return DiagnosticKind::corrupt_block;
        case Public::too_large: return DiagnosticKind::too_large;
        case Public::bad_sound_tag: return DiagnosticKind::bad_sound_tag;
        case Public::unknown_chunk: return DiagnosticKind::unknown_chunk;
        case Public::no_data_chunk: return DiagnosticKind::no_data_chunk;
        case Public::data_truncated: return DiagnosticKind::data_truncated;
        case Public::write_failed: return DiagnosticKind::write_failed;
        case Public::unknown_chunks_unshown: return DiagnosticKind::unknown_chunks_unshown;
    }
    // Only a value outside the enumeration gets here. There is no false to return in this
    // direction, so some kind has to stand for it.
    return DiagnosticKind::entry_truncated;
}

}  // namespace

zelmusic::EntryStatus public_entry_status(EntryStatus status) {
    using PublicStatus = zelmusic::EntryStatus;
    switch (status) {
        // Internally `ok` means read and `written` means a file was made too; callers of the
        // public API see one success for both.
        case EntryStatus::ok:
        case EntryStatus::written: return PublicStatus::ok;
        case EntryStatus::no_record: return PublicStatus::no_record;
        case EntryStatus::truncated: return PublicStatus::truncated;
        case EntryStatus::unreadable: return PublicStatus::unreadable;
        case EntryStatus::invalid_header: return PublicStatus::invalid_header;
        case EntryStatus::too_many_blocks: return PublicStatus::too_many_blocks;
        case EntryStatus::too_large: return PublicStatus::too_large;
        case EntryStatus::bad_sound_tag: return PublicStatus::bad_sound_tag;
        case EntryStatus::no_data_chunk: return PublicStatus::no_data_chunk;
        case EntryStatus::write_failed: return PublicStatus::write_failed;
    }
    // For a value outside the enumeration: it comes out as a failure, never as ok.
    return PublicStatus::truncated;
}

bool to_public(const Diagnostic& diagnostic, zelmusic::Diagnostic& out) {
    // The kind is settled first, so on false no field of `out` has been changed.
    if (!public_kind(diagnostic.kind, out.kind)) return false;
    out.entry = diagnostic.entry;
    out.block = diagnostic.block;
    out.value = diagnostic.value;
    out.limit = diagnostic.limit;
    out.tag = diagnostic.tag;
    out.error = diagnostic.error;
    // The internal name is a view that may end with the report, so the public diagnostic takes a
    // copy of its own.
    out.name = std::string(diagnostic.name);
    return true;
}

Diagnostic to_internal(const zelmusic::Diagnostic& diagnostic) {
    // Nothing is copied for the name, so the result must not outlive `diagnostic` or see its name
    // changed. The designated fields have to stay in the order the struct declares them.
    return {.kind = internal_kind(diagnostic.kind),
            .entry = diagnostic.entry,
            .block = diagnostic.block,
            .value = diagnostic.value,
            .limit = diagnostic.limit,
            .tag = diagnostic.tag,
            .error = diagnostic.error,
            .name = diagnostic.name};
}

DiagnosticSink keep_in(std::vector<zelmusic::Diagnostic>& diagnostics) {
    // The list is captured by reference, so what is reported shows up in it at once, in the order
    // reported. Callers such as extract_to read the last one back for its errno.
    return [&diagnostics](const Diagnostic& diagnostic) {
        zelmusic::Diagnostic kept;
        // A kind without a public form is dropped silently, so the list can be shorter than the
        // number of reports.
        if (to_public(diagnostic, kept)) diagnostics.push_back(std::move(kept));
    };
}

}  // namespace zel::api

namespace zelmusic {

std::string diagnostic_text(const Diagnostic& diagnostic, BundleBytes bytes) {
    // The internal diagnostic is a temporary that views the name in `diagnostic`; both last until
    // message_text has returned its string. Any value other than escaped is taken as raw.
    return zel::message_text(zel::api::to_internal(diagnostic), bytes == BundleBytes::escaped
                                                                    ? zel::BundleBytes::escaped
                                                                    : zel::BundleBytes::raw);
}

}  // namespace zelmusic
