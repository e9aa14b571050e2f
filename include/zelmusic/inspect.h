// A look at the entries of a bundle without writing anything: what extracting each would learn
// (its blocks, codecs and sizes, its sound's format and chunks, the extractor's messages), the
// walk of every record in order with the entries read ahead on worker threads, and the rows that
// zelbundle list and the page show for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zelmusic/bundle.h"
#include "zelmusic/diagnostic.h"
#include "zelmusic/export.h"

namespace zelmusic {

// How much of an entry's messages is kept (a broken sound can say a great deal: a message per 4
// bytes of garbage); all are counted. The same cut for every front end.
inline constexpr std::size_t shown_message_bytes = 400;

// How many of a sound's chunks are kept; a sound of unknown tags can have a great many.
inline constexpr std::size_t listed_chunks = 100;

// The most bytes that what was learned of the entries takes while records are walked, so that
// each entry is decoded once however many records name it.
inline constexpr std::size_t remembered_bytes_limit = std::size_t{64} << 20;

enum class ChunkKind : std::uint8_t {
    format = 0,   // "FRMT": the sound's format
    length = 1,   // "REGN", "STOP", "TEXT", "JUMP": a length n, then n bytes
    unknown = 2,  // any other four bytes: the tag alone
    data = 3,     // "DATA": the length of the sample data, which follows
};

// One step of the walk over the sound's tag chunks.
struct SoundChunk {
    std::uint32_t tag = 0;           // four bytes, the first in the top 8 bits (tag_text)
    ChunkKind kind = ChunkKind::unknown;
    std::size_t offset = 0;          // of the tag in the assembled sound
    std::size_t size = 0;            // the bytes the walk takes from the tag on
    std::uint32_t length = 0;        // the length field (none for an unknown tag: 0)
    std::string text;                // of a "TEXT" chunk: its first shown_message_bytes bytes
};

// A chunk of a sound with its own bytes.
struct ChunkBytes {
    std::uint32_t tag = 0;            // as in SoundChunk
    ChunkKind kind = ChunkKind::unknown;
    std::uint32_t length = 0;         // the length field, as in SoundChunk
    std::vector<std::uint8_t> bytes;  // those after the length field: a length chunk's n, FRMT's
                                      // 20 whatever its length field says; none for an unknown
                                      // tag or "DATA" (its sample data is the sound's samples)
};

// The sound of an entry as extraction would write it.
struct SoundInfo {
    std::uint32_t bits_per_sample = 0;  // from its last "FRMT" chunk; 0 when it has none
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
    std::uint64_t data_bytes = 0;       // of sample data (the DATA length, cut to what is there)
    std::uint64_t sample_count = 0;     // whole samples of bits_per_sample bits in it
    std::uint64_t frame_count = 0;      // whole frames of `channels` samples
    std::vector<SoundChunk> chunks;     // the first listed_chunks chunks, "DATA" last
    std::size_t chunk_count = 0;        // all the walk passed
};

// What extracting entry `index` learns up to its WAV file, which is not written.
struct EntryInspection {
    EntryStatus status = EntryStatus::ok;  // ok: extraction writes its file (perhaps with warnings)
    bool table_read = false;               // its block table was read: the block figures are known
    std::size_t block_count = 0;
    std::vector<std::uint32_t> codecs;     // every codec number of its blocks, once, ascending
    std::uint64_t compressed_bytes = 0;    // the blocks' sizes added up
    bool assembled = false;                // its sound was assembled
    std::size_t assembled_bytes = 0;
    SoundInfo sound;                       // with status ok
    std::string messages;        // the extractor's messages (diagnostic_text), the first
                                 // shown_message_bytes bytes of them
    std::uint64_t message_bytes = 0;       // of all of them
    bool read_failed = false;    // a read of the bundle failed inside the entry (status unreadable)
    int read_error = 0;          // its errno; 0 when the file was shorter than its size
    std::vector<Diagnostic> diagnostics;   // the first of them, at least those `messages` shows
};

// The look at entry `index`. What an entry gave is kept in `bundle`, up to
// remembered_bytes_limit, so that another record of the same entry is not decoded again.
ZELMUSIC_EXPORT EntryInspection inspect_entry(Bundle& bundle, int index);

// The first listed_chunks chunks of entry `index`'s sound, as inspect_entry's walk passes them,
// with their bytes, into `chunks` (emptied first; left empty unless the status is ok). The status
// is inspect_entry's; the entry is read again whatever was remembered of it, and its diagnostics
// are not kept (inspect_entry gives them).
ZELMUSIC_EXPORT EntryStatus chunk_bytes(Bundle& bundle, int index, std::vector<ChunkBytes>& chunks);

// An entry's messages as list and the page keep them: the first shown_message_bytes bytes of
// their text (diagnostic_text, run together), and how many bytes they take in all. A failed
// write is left out.
struct ShortMessages {
    std::string text;
    std::uint64_t bytes = 0;
};

ZELMUSIC_EXPORT ShortMessages short_messages(const std::vector<Diagnostic>& diagnostics);

// extract_wav with the messages kept short as they arise, however many the entry gives (a broken
// sound can give millions): the WAV file into `wav` (emptied first) when the status is ok.
ZELMUSIC_EXPORT EntryStatus extract_wav_short(Bundle& bundle, int index, std::vector<std::uint8_t>& wav,
                                              ShortMessages& messages);

enum class WalkEnd : std::uint8_t {
    done = 0,
    stopped = 1,           // the visit asked to stop
    unreadable = 2,        // a record could not be read (the bundle changed, or an I/O error)
    too_many_entries = 3,  // what the records' entries gave passed remembered_bytes_limit
};

struct WalkResult {
    WalkEnd end = WalkEnd::done;
    std::uint64_t at = 0;  // the record where it ended, when not done
};

// Every record of `bundle` in order with the look at its entry, to `visit`, which returns false
// to stop. Each entry is decoded once however many records name it. With `threads` above 1 (0:
// as many as the machine has, up to 8; at most 32) that many worker threads read the entries
// ahead while this thread visits them in order: `visit` sees exactly what one thread gives, and
// when a worker runs out of memory this thread goes on alone.
ZELMUSIC_EXPORT WalkResult inspect_records(
    Bundle& bundle, unsigned threads,
    const std::function<bool(const Record& record, const EntryInspection& inspection)>& visit);

// A record's row as zelbundle list and the page show it. The numbers are the inspection's; these
// are the texts made of them.
struct ListRow {
    std::string outcome;      // "ok", "warning" (there are messages, yet the file is written) or
                              // "failed"
    std::string status_text;  // the outcome and the messages on one line (list -l, the page)
    std::string messages;     // the messages on one line, " ..." after when they are cut (--tsv)
    std::string duration;     // seconds of sound to the millisecond ("2.000"); "" when unknown
    std::string chunks;       // "TAG length,..." (--tsv); "" unless the status is ok
    std::string chunks_described;  // the same with ", " between and each TEXT chunk's text (-l)
    std::string json;         // the row of list --json: one JSON object on one line, ASCII
};

// "ok", "warning" (there are messages, yet the file is written) or "failed" (no file): the
// outcome of an entry read (status ok: its file would be written) or extracted.
ZELMUSIC_EXPORT std::string outcome_word(EntryStatus status, std::uint64_t message_bytes);

// `status_text_in_json` adds the status text to the JSON row as "status_text" (the page's row).
ZELMUSIC_EXPORT ListRow list_row(const Record& record, const EntryInspection& inspection,
                                 bool status_text_in_json = false);

}  // namespace zelmusic
