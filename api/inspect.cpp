// zelmusic/inspect.h over the library's look at an entry (listing/entries.h) and its walk of the
// records: the public records made of the internal ones, and the rows that list and the page show.
#include "zelmusic/inspect.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "api/bundle_state.h"
#include "api/diagnostics.h"
#include "bundle/entry_workers.h"
#include "listing/entries.h"
#include "listing/json_text.h"
#include "listing/text.h"
#include "output/file_writer.h"

namespace zelmusic {

// The public header repeats these limits as constants of its own, and the build stops when one
// side is changed alone.
static_assert(shown_message_bytes == zel::shown_message_bytes && listed_chunks == zel::listed_chunks &&
              remembered_bytes_limit == zel::remembered_bytes_limit);

namespace {

// Maps by name, so the two enums need not share their numbering. With no default case a compiler
// can warn of an enumerator left out; a value outside the enum falls through to unknown.
ChunkKind public_kind(zel::ChunkKind kind) {
    switch (kind) {
        case zel::ChunkKind::format: return ChunkKind::format;
        case zel::ChunkKind::length: return ChunkKind::length;
        case zel::ChunkKind::unknown: return ChunkKind::unknown;
        case zel::ChunkKind::data: return ChunkKind::data;
    }
    return ChunkKind::unknown;
}

EntryInspection public_inspection(const zel::EntryInfo& info) {
    EntryInspection out;
    out.status = zel::api::public_entry_status(info.read.status);
    out.table_read = info.read.table_read;
    out.block_count = info.block_count;
    out.codecs = info.codecs;
    out.compressed_bytes = info.compressed_bytes;
    out.assembled = info.read.assembled;
    out.assembled_bytes = info.assembled_bytes;
    // For an entry that would not extract, `sound` keeps its default values. Callers must look at
    // the status before they show them.
    if (zel::would_extract(info)) {
        const zel::SoundFormat& format = info.read.header.format;
        SoundInfo& sound = out.sound;
        sound.bits_per_sample = format.bits_per_sample;
        sound.sample_rate = format.sample_rate;
        sound.channels = format.channels;
        sound.data_bytes = info.read.header.data_length;
        // Bytes become samples, then samples become frames, so this line has to come before the
        // next. 88200 bytes of 16-bit sound in 2 channels give 705600 / 16 = 44100 samples and
        // 22050 frames. A zero divisor skips its step and leaves the default count.
        if (format.bits_per_sample != 0) sound.sample_count = sound.data_bytes * 8 / format.bits_per_sample;
        if (format.channels != 0) sound.frame_count = sound.sample_count / format.channels;
        sound.chunks.reserve(info.chunks.size());
        for (const zel::ListedChunk& listed : info.chunks) {
            const zel::SoundChunk& chunk = listed.chunk;
            sound.chunks.push_back({chunk.tag, public_kind(chunk.kind), chunk.offset, chunk.size,
                                    chunk.length, listed.text});
        }
        // Copied from its own count, not taken from the list's size, because the list can hold
        // fewer chunks than the sound has; chunks_text compares the two.
        sound.chunk_count = info.chunk_count;
    }
    const zel::EntryMessages& messages = info.messages;
    out.messages = messages.text;
    out.message_bytes = messages.bytes;
    out.read_failed = messages.unreadable;
    out.read_error = messages.read_error;
    out.diagnostics.reserve(messages.kept.size());
    for (const zel::Diagnostic& diagnostic : messages.kept) {
        Diagnostic kept;
        // A diagnostic that to_public turns down is left out, so this list can be shorter than the
        // one kept inside.
        if (zel::api::to_public(diagnostic, kept)) out.diagnostics.push_back(std::move(kept));
    }
    return out;
}

bool parsed(const EntryInspection& inspection) { return inspection.status == EntryStatus::ok; }

std::string number(std::uint64_t value) { return std::to_string(value); }

// Seconds of sound in the sample data, to the millisecond; "" when the rate, the channels or
// the sample size is 0.
std::string seconds_text(const EntryInspection& inspection) {
    // The frame count is divided by the rate in floating point, so part seconds survive: 22050
    // frames at 44100 Hz give "0.500". The sample size is tested too because a size of 0 leaves
    // the frame count underived.
    const SoundInfo& sound = inspection.sound;
    if (!parsed(inspection) || sound.bits_per_sample == 0 || sound.sample_rate == 0 || sound.channels == 0) {
        return {};
    }
    const double seconds = static_cast<double>(sound.frame_count) / static_cast<double>(sound.sample_rate);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
    return buffer;
}

// The sound's chunks on one line: each tag and its length field (none for an unknown tag), with
// a "TEXT" chunk's text in quotes when `texts`; then how many there are when not all are listed.
std::string chunks_text(const SoundInfo& sound, bool texts) {
    // A known chunk tagged "abcd" of length 16 and an unknown one tagged "wxyz" give "abcd
    // 16,wxyz", or "abcd 16, wxyz" with `texts`.
    std::string text;
    for (const SoundChunk& chunk : sound.chunks) {
        if (!text.empty()) text += texts ? ", " : ",";
        text += zel::printable(zel::tag_bytes(chunk.tag));
        if (chunk.kind != ChunkKind::unknown) text += " " + number(chunk.length);
        if (texts && chunk.tag == zel::text_tag) text += " \"" + zel::printable(chunk.text) + "\"";
    }
    // With 3 chunks listed out of 5, the line ends in ",..." or, with `texts`, in ", ... (5 in
    // all)".
    if (sound.chunk_count > sound.chunks.size()) {
        text += texts ? ", ... (" + number(sound.chunk_count) + " in all)" : ",...";
    }
    return text;
}

// A JSON value, or null when it is not known.
template <typename Value>
zel::Json json_value(bool known, const Value& value) {
    // Both branches are made Json because the conditional needs one common type. `value` is
    // evaluated by the caller even when `known` is false, so it must be harmless to compute.
    return known ? zel::Json(value) : zel::Json(nullptr);
}

// The sound's chunks as the tag walk passed them: tag, length field (none for an unknown tag),
// and a "TEXT" chunk's text. Built in place inside `chunks`, so that what is built goes with
// the value that holds it (zel::HeldJson).
void put_json_chunks(zel::Json& chunks, const SoundInfo& sound) {
    // Replaces the null that list_row puts there first: a sound without chunks shows as an empty
    // array, an unknown sound as null.
    chunks = zel::Json::array();
    for (const SoundChunk& chunk : sound.chunks) {
        // An empty object goes in first and is then filled through `item`, a reference used only
        // until the next push_back.
        chunks.push_back(zel::Json::object());
        zel::Json& item = chunks.back();
        item["tag"] = zel::byte_text(zel::tag_bytes(chunk.tag));
        item["length"] = json_value(chunk.kind != ChunkKind::unknown, chunk.length);
        if (chunk.tag == zel::text_tag) item["text"] = zel::byte_text(chunk.text);
    }
}

}  // namespace

// Sends the public diagnostics back through the same kind of sink that extract_wav_short uses, so
// text and byte count come out under the same rules.
ShortMessages short_messages(const std::vector<Diagnostic>& diagnostics) {
    zel::EntryMessages kept;
    const zel::DiagnosticSink sink = zel::message_sink(kept);
    for (const Diagnostic& diagnostic : diagnostics) sink(zel::api::to_internal(diagnostic));
    return {kept.text, kept.bytes};
}

EntryStatus extract_wav_short(Bundle& bundle, int index, std::vector<std::uint8_t>& wav,
                              ShortMessages& messages) {
    messages = {};
    wav.clear();
    // One sink hears both the search for the entry and its extraction, so the messages of the two
    // steps end up together in order.
    zel::EntryMessages kept;
    const zel::DiagnosticSink sink = zel::message_sink(kept);
    std::uint32_t offset = 0;
    zel::EntryStatus read = find_entry(bundle, index, sink, offset);
    if (read == zel::EntryStatus::ok) {
        read = zel::extract_sound(bundle.stream, offset, index, {}, bundle.workspace, into_bytes(wav), sink);
    }
    const EntryStatus status = zel::api::public_entry_status(read);
    // Extraction can fail after it has put bytes in `wav`; clearing them means a caller gets sound
    // only with status ok. The messages are still handed over, as they tell of the failure.
    if (status != EntryStatus::ok) wav.clear();
    messages = {kept.text, kept.bytes};
    return status;
}

EntryInspection inspect_entry(Bundle& bundle, int index) {
    EntryInspection out;
    // The sign is tested before the cast, since -1 as an unsigned 64-bit number would be
    // 18446744073709551615.
    if (index < 0 || static_cast<std::uint64_t>(index) >= bundle.directory.records) {
        out.status = EntryStatus::no_record;
        return out;
    }
    // Exactly one record must come back. Otherwise the result is built by hand, with a read
    // failure and a single diagnostic, because there is no record to learn the entry from.
    if (!zel::read_directory_records(bundle.stream, bundle.directory, static_cast<std::uint64_t>(index), 1,
                                     bundle.entries) ||
        bundle.entries.size() != 1) {
        out.status = EntryStatus::unreadable;
        out.read_failed = true;
        Diagnostic diagnostic;
        diagnostic.kind = DiagnosticKind::entry_unreadable;
        diagnostic.entry = index;
        out.diagnostics.push_back(diagnostic);
        return out;
    }
    // A copy, so the record does not hang on bundle.entries, which the next call fills again.
    const zel::DirectoryRecord record = bundle.entries[0];
    zel::EntryInfo info;
    zel::learn_entry(bundle.stream, record, index, bundle.workspace, bundle.remembered, info);
    return public_inspection(info);
}

EntryStatus chunk_bytes(Bundle& bundle, int index, std::vector<ChunkBytes>& chunks) {
    chunks.clear();
    // Diagnostics are dropped here; the returned status is all a caller learns of a failure.
    const zel::DiagnosticSink unheard = [](const zel::Diagnostic&) {};
    std::uint32_t offset = 0;
    const zel::EntryStatus found = find_entry(bundle, index, unheard, offset);
    if (found != zel::EntryStatus::ok) return zel::api::public_entry_status(found);
    zel::Workspace& workspace = bundle.workspace;
    const zel::ChunkSink each = [&chunks, &workspace](const zel::SoundChunk& chunk) {
        // Chunks past the limit are passed over, and the callback has no result with which to end
        // the read, so the status still comes from read_entry as a whole.
        if (chunks.size() >= listed_chunks) return;
        const std::span<const std::uint8_t> body = zel::chunk_body(zel::assembled_sound(workspace), chunk);
        // The body is a view of the workspace's assembled sound, so its bytes are copied out for
        // the caller to keep.
        chunks.push_back({chunk.tag, public_kind(chunk.kind), chunk.length, {body.begin(), body.end()}});
    };
    const zel::EntryRead read = zel::read_entry(bundle.stream, offset, index, workspace, unheard, each);
    // The callback may have collected chunks before the read failed; they are not returned with an
    // error.
    if (read.status != zel::EntryStatus::ok) chunks.clear();
    return zel::api::public_entry_status(read.status);
}

WalkResult inspect_records(Bundle& bundle, unsigned threads,
                           const std::function<bool(const Record&, const EntryInspection&)>& visit) {
    // Lives across the whole walk, because record_at hands the same batch to every lookup.
    zel::RecordBatch batch;
    const auto record_at = [&bundle, &batch](std::uint64_t index, bool) {
        return zel::batch_record(bundle.stream, bundle.directory, batch, index);
    };
    // The internal results are made public just before `visit` sees them, and its answer goes back
    // to learn_records unchanged.
    const auto each = [&visit](std::uint64_t index, const zel::DirectoryRecord& record, const zel::EntryInfo& info) {
        return visit(public_record(index, record), public_inspection(info));
    };
    // Starts empty for each walk, unlike inspect_entry, which uses the store kept in the bundle.
    zel::RememberedEntries<zel::EntryInfo> remembered;
    WalkResult result;
    const zel::LearnEnd end =
        zel::learn_records(bundle.stream, bundle.directory.records, record_at, zel::worker_count(threads),
                           bundle.workspace, remembered, zel::inspect_entry, each, result.at);
    result.end = public_walk_end(end);
    return result;
}

// Only ok or not ok counts, so failures of different kinds with equal message bytes get the same
// word.
std::string outcome_word(EntryStatus status, std::uint64_t message_bytes) {
    return zel::outcome_word(status == EntryStatus::ok, message_bytes);
}

ListRow list_row(const Record& record, const EntryInspection& inspection, bool status_text_in_json) {
    ListRow row;
    const bool known = parsed(inspection);
    row.outcome = outcome_word(inspection.status, inspection.message_bytes);
    // The byte count covers more than the text kept: 300 bytes counted with 200 kept marks the
    // line with " ...".
    const bool cut = inspection.message_bytes > inspection.messages.size();
    row.messages = zel::message_line(inspection.messages) + (cut ? " ..." : "");
    // A failed read is tested first, so its error is shown even when there are messages as well;
    // those remain in row.messages.
    if (inspection.read_failed) {
        row.status_text = row.outcome + ": " + zel::unreadable_text(inspection.read_error);
    } else if (inspection.message_bytes == 0) {
        row.status_text = row.outcome;
    } else {
        row.status_text = row.outcome + ": " + row.messages;
    }
    row.duration = seconds_text(inspection);
    if (known) {
        row.chunks = chunks_text(inspection.sound, false);
        row.chunks_described = chunks_text(inspection.sound, true);
    }

    const SoundInfo& sound = inspection.sound;
    // Three separate conditions decide which values are known: the table was read, the sound was
    // assembled, the status is ok. An entry that fails late can thus show its block count yet have
    // null for its sample rate.
    const bool table = inspection.table_read;
    zel::HeldJson held;
    zel::Json& json = held.value;
    json["index"] = record.index;
    json["name"] = zel::byte_text(record.name);
    json["offset"] = record.offset;
    json["blocks"] = json_value(table, inspection.block_count);
    json["codecs"] = json_value(table, inspection.codecs);
    json["compressed_bytes"] = json_value(table, inspection.compressed_bytes);
    json["assembled_bytes"] = json_value(inspection.assembled, inspection.assembled_bytes);
    json["bits_per_sample"] = json_value(known, sound.bits_per_sample);
    json["sample_rate"] = json_value(known, sound.sample_rate);
    json["channels"] = json_value(known, sound.channels);
    // The seconds as the text row shows them, to the millisecond.
    json["duration"] = json_value(!row.duration.empty(), std::strtod(row.duration.c_str(), nullptr));
    json["status"] = row.outcome;
    json["messages"] = zel::byte_text(inspection.messages);
    json["message_bytes"] = inspection.message_bytes;
    // The key is set to null first, and put_json_chunks then builds the array in that place when
    // the sound is known.
    json["chunks"] = nullptr;
    if (known) put_json_chunks(json["chunks"], sound);
    json["chunk_count"] = json_value(known, sound.chunk_count);
    if (status_text_in_json) json["status_text"] = zel::byte_text(row.status_text);
    // Made last, once every key is in place, since the text does not follow later changes to the
    // value.
    row.json = zel::json_text(json);
    return row;
}

// A value outside the enum is reported as unreadable, so it cannot pass for a finished walk.
WalkEnd public_walk_end(zel::LearnEnd end) {
    switch (end) {
        case zel::LearnEnd::done: return WalkEnd::done;
        case zel::LearnEnd::stopped: return WalkEnd::stopped;
        case zel::LearnEnd::unreadable: return WalkEnd::unreadable;
        case zel::LearnEnd::too_many_entries: return WalkEnd::too_many_entries;
    }
    return WalkEnd::unreadable;
}

}  // namespace zelmusic
