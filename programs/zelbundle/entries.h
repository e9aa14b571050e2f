// What zelbundle's commands share: the opened bundle and its records, read a batch at a time;
// the messages the library gives for one entry; a look at one entry without writing anything;
// and what was learned of each entry already read, so that records naming the same entry do not
// read it again.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "bundle/directory.h"
#include "bundle/extract.h"
#include "format/diagnostic.h"
#include "io/input_stream.h"
#include "output/sound_header.h"

namespace zel {

// Records are read this many at a time: the most of the directory held at once.
inline constexpr std::size_t record_batch = 4096;

// The most records that a command which needs the whole directory at once takes: --names and
// list -1 (a name depends on the clashes over the directory), replace (it writes every record
// again) and --manifest (a description of every record, which pack reads back whole). A larger
// bundle is refused by them before anything is written.
inline constexpr std::uint64_t max_whole_directory_records = std::uint64_t{1} << 20;

struct OpenedBundle {
    std::string path;
    InputStream stream;
    DirectoryResult directory;       // directory.records: how many records there are
    bool records_cut = false;        // fewer records fit in the file than its header says
    std::string problem;             // what is wrong with the file, in zelbundle's words, or ""
    std::vector<BundleEntry> batch;  // the records from batch_first on
    std::uint64_t batch_first = 0;
};

// Opens `path` and reads its header; no record is read. A file that cannot be opened or is not a
// bundle gives false; a directory cut short by the end of the file is read as far as it goes.
// Either is said in `bundle.problem`.
bool load_bundle(const std::string& path, OpenedBundle& bundle);

// load_bundle, and the problem said on standard error.
bool open_bundle(const std::string& path, OpenedBundle& bundle);

// The record `index` (below bundle.directory.records), read with the batch it is in when it is
// not in the one held. Null when the bundle could not be read (it changed): said on standard
// error and in `bundle.problem`.
const BundleEntry* record_at(OpenedBundle& bundle, std::uint64_t index);

// Every record into `records`, for a command that needs the whole directory at once (`what`
// names it in the message): false, said, when there are more than max_whole_directory_records
// (nothing is read then; `instead` says what works without it) or the bundle could not be read.
bool read_whole_directory(OpenedBundle& bundle, const char* what, const char* instead,
                          std::vector<BundleEntry>& records);

// Says that `what` takes at most max_whole_directory_records records, and that the bundle has
// more; `instead` (in brackets after it) says what works without it.
void report_whole_directory_bound(const OpenedBundle& bundle, const char* what, const char* instead);

// The entry's directory name, as the bytes it has.
std::string entry_name(const BundleEntry& entry);

// How much of an entry's messages is shown.
inline constexpr std::size_t shown_message_bytes = 400;

// The messages of one entry in the extractor's words: a broken sound can say a great deal (a
// message per 4 bytes of garbage), so only the first shown_message_bytes are kept, and all are
// counted. A failed write and a failed read of the bundle are kept apart, for zelbundle to say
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

// Why a read inside an entry failed, in zelbundle's words: "the bundle could not be read: ...".
std::string unreadable_text(const EntryMessages& messages);

// A sink that collects into `messages`, which must outlive it.
DiagnosticSink message_sink(EntryMessages& messages);

// The messages `said` (of an entry, not a failed write) as the extractor says them for the
// record `entry`, which names the same entry: the same text but for the index.
void say_again(const EntryMessages& said, int entry, EntryMessages& out);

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

void inspect_entry(InputStream& stream, const BundleEntry& record, int entry, Workspace& workspace,
                   EntryInfo& info);

// Whether extract would write the entry's file (warnings allowed): the judgement of list and test.
inline bool would_extract(const EntryInfo& info) { return info.read.status == EntryStatus::ok; }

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

// inspect_entry, or what an earlier record of the same entry learned, its messages said again
// for `index`: each entry is decoded once, however many records name it. False when what the
// entry gave could not be remembered, there being no room left: `info` holds it all the same.
bool learn_entry(InputStream& stream, const BundleEntry& record, int index, Workspace& workspace,
                 RememberedEntries<EntryInfo>& remembered, EntryInfo& info);

// Says that the bundle has more entries to keep track of than the limit allows, at `index`.
void report_too_many_entries(const OpenedBundle& bundle, std::uint64_t index);

}  // namespace zel
