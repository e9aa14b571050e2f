// What reading the entries of a bundle learns without writing anything: the messages the
// extractor gives for one entry (kept short, counted whole, said again for another record of the
// same entry), a look at one entry (blocks, codecs, sizes, chunks), what was learned of each entry
// already read, so that records naming the same entry do not read it again, and the walk of the
// records in order with their entries read ahead by worker threads.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "bundle/directory.h"
#include "bundle/entry_workers.h"
#include "bundle/extract.h"
#include "bundle/ordered_ahead.h"
#include "format/diagnostic.h"
#include "io/input_stream.h"
#include "output/sound_header.h"

namespace zel {

// Records are read this many at a time: the most of the directory held at once.
inline constexpr std::size_t record_batch = 4096;

// The records of a directory from `first` on, read a batch at a time.
struct RecordBatch {
    std::vector<DirectoryRecord> records;
    std::uint64_t first = 0;
};

// The record `index` (below directory.records), read with the batch it is in when it is not in
// the one held; null when the directory could not be read (the bundle changed).
const DirectoryRecord* batch_record(InputStream& stream, const DirectoryResult& directory,
                                RecordBatch& batch, std::uint64_t index);

// How much of an entry's messages is shown.
inline constexpr std::size_t shown_message_bytes = 400;

// The messages of one entry in the extractor's words: a broken sound can say a great deal (a
// message per 4 bytes of garbage), so only the first are kept (shown_message_bytes, unless the
// collector is told another length), and all are counted. A failed write and a failed read of the bundle are kept apart, for zelbundle to say
// in its own words.
struct EntryMessages {
    std::string text;
    std::uint64_t bytes = 0;  // of all of them
    int write_error = 0;      // the errno of a write that failed
    bool unreadable = false;  // a read of the bundle failed inside the entry
    int read_error = 0;       // its errno; 0 when the file was shorter than its size
    // What saying them again for another record of the same entry takes (say_again): the
    // diagnostics that give the shown text whatever the index, and the rest in numbers.
    int entry = -1;  // the index they were said for
    std::vector<Diagnostic> kept;
    std::uint64_t kept_bytes = 0;      // of the kept ones at a one-digit index
    std::uint64_t later_bytes = 0;     // of the rest, as said for `entry`
    std::uint64_t later_mentions = 0;  // how many of the rest name the entry
};

void clear_messages(EntryMessages& messages, int entry = -1);

// Why a read inside an entry failed, in the words of list and test: "the bundle could not be
// read: ...".
std::string unreadable_text(const EntryMessages& messages);
std::string unreadable_text(int read_error);

// Adds `diagnostic` to `messages`, which keep the first `kept_text_bytes` of their text.
void collect(EntryMessages& messages, const Diagnostic& diagnostic,
             std::size_t kept_text_bytes = shown_message_bytes);

// A sink that collects into `messages`, which must outlive it.
DiagnosticSink message_sink(EntryMessages& messages, std::size_t kept_text_bytes = shown_message_bytes);

// The messages `said` (of an entry, not a failed write) as the extractor says them for the
// record `entry`, which names the same entry: the same text but for the index, the first
// `kept_text_bytes` of it kept, as `said` kept them.
void say_again(const EntryMessages& said, int entry, EntryMessages& out,
               std::size_t kept_text_bytes = shown_message_bytes);

// How many of a sound's chunks are listed; a sound of unknown tags can have a great many.
inline constexpr std::size_t listed_chunks = 100;

// A chunk of the sound as the listing shows it.
struct ListedChunk {
    SoundChunk chunk;
    std::string text;  // of a "TEXT" chunk: its first shown_message_bytes bytes
};

// Everything the extraction of one entry learns up to the WAV file, which is not written.
struct EntryInfo {
    EntryRead read;                       // how far it got; read.status ok: the file would be written
    std::size_t block_count = 0;          // when read.table_read
    std::vector<std::uint32_t> codecs;    // every codec number of its blocks, once, ascending
    std::uint64_t compressed_bytes = 0;   // the blocks' sizes added up
    std::size_t assembled_bytes = 0;      // when read.assembled
    std::vector<ListedChunk> chunks;      // the first listed_chunks the tag walk passed, DATA last
    std::size_t chunk_count = 0;          // all it passed
    EntryMessages messages;
};

void inspect_entry(InputStream& stream, const DirectoryRecord& record, int entry, Workspace& workspace,
                   EntryInfo& info);

// Whether extract would write the entry's file (warnings allowed): the judgement of list and test.
inline bool would_extract(const EntryInfo& info) { return info.read.status == EntryStatus::ok; }

// "ok", "warning" (the extractor says something, yet writes the file) or "failed": the outcome
// word of list, the manifest and the page.
const char* outcome_word(bool written, std::uint64_t message_bytes);
inline const char* outcome_word(const EntryInfo& info) {
    return outcome_word(would_extract(info), info.messages.bytes);
}

// Seconds of sound in the sample data: whole frames of `channels` samples of `bits_per_sample`
// bits at `sample_rate`. False when one of the three is 0.
bool sound_duration(const SoundHeader& header, double& seconds);

// Whether what the reading of an entry learned, ending in `status`, is worth keeping for other
// records of the same entry: when it got past its block table, to the decoding. An entry that
// fails before costs a read of its header and table to judge again, and is not kept; so every
// entry kept has a "COMP" header and a block table of its own in the file. A failed read or
// write is not kept either.
bool worth_remembering(EntryStatus status);

// What the commands learned of each entry they read, by entry offset, up to
// remembered_bytes_limit bytes in all (`bytes` counts them, roughly).
inline constexpr std::size_t remembered_bytes_limit = std::size_t{64} << 20;

template <typename Learned>
struct RememberedEntries {
    std::unordered_map<std::uint32_t, Learned> by_offset;
    std::size_t bytes = 0;
};

// The bytes that remembering `messages`, or all of `info`, takes.
std::size_t remembered_size(const EntryMessages& messages);
std::size_t remembered_size(const EntryInfo& info);

// What the reading of one record's entry learned, for those who keep more (the manifest): its
// EntryInfo.
inline EntryInfo& learned_info(EntryInfo& info) { return info; }
inline const EntryInfo& learned_info(const EntryInfo& info) { return info; }

// What an earlier record of the same entry learned, its messages said again for `index`, into
// `learned`; false when no earlier record did.
template <typename Learned>
bool recall_learned(const DirectoryRecord& record, int index, const RememberedEntries<Learned>& remembered,
                    Learned& learned) {
    const auto known = remembered.by_offset.find(record.offset);
    if (known == remembered.by_offset.end()) return false;
    learned = known->second;
    say_again(learned_info(known->second).messages, index, learned_info(learned).messages);
    return true;
}

// Keeps what was learned of the entry of `record`, for the later records that name it, when it
// is worth it (worth_remembering). False when there is no room left.
template <typename Learned>
bool remember_learned(const DirectoryRecord& record, RememberedEntries<Learned>& remembered,
                      const Learned& learned) {
    if (!worth_remembering(learned_info(learned).read.status)) return true;
    const std::size_t size = remembered_size(learned);
    if (remembered.bytes + size > remembered_bytes_limit) return false;
    remembered.bytes += size;
    remembered.by_offset.emplace(record.offset, learned);
    return true;
}

// inspect_entry, or what an earlier record of the same entry learned, its messages said again
// for `index`: each entry is decoded once, however many records name it. False when what the
// entry gave could not be remembered, there being no room left: `info` holds it all the same.
bool learn_entry(InputStream& stream, const DirectoryRecord& record, int index, Workspace& workspace,
                 RememberedEntries<EntryInfo>& remembered, EntryInfo& info);

// How learn_records ended.
enum class LearnEnd {
    done,
    stopped,           // `visit` asked to stop
    unreadable,        // a record could not be read (said when record_at says it)
    too_many_entries,  // what a record's entry gave could not be remembered (not said)
};

// A record looked at ahead: the job of the read-ahead, whose Result is what its entry gives.
struct RecordAhead {
    std::uint64_t index = 0;
    DirectoryRecord record{};
};

// Every record of the bundle in order, with what its entry gives, each entry read once however
// many records name it: `read(stream, record, index, workspace, learned)` reads one entry (as
// inspect_entry does), `visit(index, record, learned)` takes the result and returns false to
// stop. With `threads` above 1, that many worker threads read the entries ahead
// (bundle/ordered_ahead.h), each through its own stream and workspace, while this thread visits
// them in order: `visit` sees exactly what one thread gives. `at` is the record where it ended,
// when not done.
//
// The records come from `record_at(index, say)`, a pointer valid until its next call, null when
// the directory could not be read (`say` false for a look ahead: it is asked again when its turn
// comes). `stream` is the bundle's, which the workers' streams are made from.
template <typename Learned, typename RecordAt, typename Read, typename Visit>
LearnEnd learn_records(InputStream& stream, std::uint64_t count, const RecordAt& record_at,
                       unsigned threads, Workspace& workspace, RememberedEntries<Learned>& remembered,
                       const Read& read, const Visit& visit, std::uint64_t& at) {
    // A record read here: what an earlier record of its entry learned, else its entry.
    const auto learn_here = [&](std::uint64_t index, const DirectoryRecord& record, Learned& learned) {
        if (recall_learned(record, static_cast<int>(index), remembered, learned)) return true;
        read(stream, record, static_cast<int>(index), workspace, learned);
        return remember_learned(record, remembered, learned);
    };
    OrderedAhead<RecordAhead, Learned> ahead;
    if (count > 1) start_ahead(ahead, &stream, threads);
    std::unordered_map<std::uint32_t, unsigned> offsets_in_window;
    bool looking = ahead.running;
    std::uint64_t next = 0;  // the next record to look at ahead
    Learned learned{};
    for (std::uint64_t index = 0; index < count; ++index) {
        // The entry of a record goes to the workers unless an earlier record named it.
        for (; looking && next < count && ahead_has_room(ahead); ++next) {
            const DirectoryRecord* record = record_at(next, false);
            if (record == nullptr) {
                looking = false;  // said when its turn comes
                break;
            }
            auto& job = add_job(ahead, RecordAhead{next, *record});
            const bool first_of_its_entry = offsets_in_window[record->offset]++ == 0;
            if (!first_of_its_entry || remembered.by_offset.count(record->offset) != 0) continue;
            run_ahead(ahead, job, [&ahead, &read](WorkerState& state, const RecordAhead& item, Learned& out) {
                read(state.stream, item.record, static_cast<int>(item.index), *state.workspace, out);
                release_assembly(ahead.workers, state.workspace->assembly);
            });
        }
        DirectoryRecord record{};
        bool kept = true;
        if (ahead.window.empty()) {
            const DirectoryRecord* read_record = record_at(index, true);
            if (read_record == nullptr) {
                at = index;
                return LearnEnd::unreadable;
            }
            record = *read_record;
            kept = learn_here(index, record, learned);
        } else {
            auto& job = ahead.window.front();
            record = job.item.record;
            if (--offsets_in_window[record.offset] == 0) offsets_in_window.erase(record.offset);
            const bool from_workers = next_from_workers(ahead);
            if (from_workers) learned = std::move(job.result);
            done_with_job(ahead);
            kept = from_workers ? remember_learned(record, remembered, learned)
                                : learn_here(index, record, learned);
        }
        if (!kept) {
            at = index;
            return LearnEnd::too_many_entries;
        }
        if (!visit(index, record, learned)) {
            at = index;
            return LearnEnd::stopped;
        }
    }
    return LearnEnd::done;
}

}  // namespace zel
