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

struct OpenedBundle {
    std::string path;
    InputStream stream;
    DirectoryResult directory;          // directory.records: how many records there are
    bool records_cut = false;           // fewer records fit in the file than its header says
    std::vector<BundleEntry> batch;     // the records from batch_first on
    std::uint64_t batch_first = 0;
};

// Opens `path` and reads its header. A file that cannot be opened or is not a bundle is said on
// standard error and the result is false. A directory cut short by the end of the file is said
// there too, and is read as far as it goes.
bool open_bundle(const std::string& path, OpenedBundle& bundle);

// The record `index` (below bundle.directory.records), read with the batch it is in when it is
// not in the one held. Null, said, when the bundle could not be read (it changed).
const BundleEntry* record_at(OpenedBundle& bundle, std::uint64_t index);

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

void clear_messages(EntryMessages& messages, int entry);

// Why a read inside an entry failed, in zelbundle's words: "the bundle could not be read: ...".
std::string unreadable_text(const EntryMessages& messages);

// A sink that collects into `messages`, which must outlive it.
DiagnosticSink message_sink(EntryMessages& messages);

// The messages `said` (of an entry, not a failed write) as the extractor says them for the
// record `entry`, which names the same entry: the same text but for the index.
void say_again(const EntryMessages& said, int entry, EntryMessages& out);

// Everything the extraction of one entry learns up to the WAV file, which is not written.
struct EntryInfo {
    EntryRead read;                       // how far it got; read.status ok: the file would be written
    std::size_t block_count = 0;          // when read.table_read
    std::vector<std::uint32_t> codecs;    // every codec number of its blocks, once, ascending
    std::uint64_t compressed_bytes = 0;   // the blocks' sizes added up
    std::size_t assembled_bytes = 0;      // when read.assembled
    EntryMessages messages;
};

void inspect_entry(InputStream& stream, const BundleEntry& record, int entry, Workspace& workspace,
                   EntryInfo& info);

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

// The bytes that remembering `messages` takes.
std::size_t remembered_size(const EntryMessages& messages);

// Says that the bundle has more entries to keep track of than the limit allows, at `index`.
void report_too_many_entries(const OpenedBundle& bundle, std::uint64_t index);

}  // namespace zel
