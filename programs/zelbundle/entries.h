// What zelbundle's commands share: the opened bundle with its directory, the messages the
// library gives for one entry, and a look at one entry without writing anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bundle/directory.h"
#include "bundle/extract.h"
#include "format/diagnostic.h"
#include "io/input_stream.h"
#include "output/sound_header.h"

namespace zel {

struct OpenedBundle {
    std::string path;
    InputStream stream;
    std::vector<BundleEntry> directory;
    bool records_cut = false;  // fewer records fit in the file than its header says
    Tag first_word = 0;        // the header's first four bytes, not interpreted
    std::string problem;       // what is wrong with the file, in zelbundle's words, or ""
};

// Opens `path` and reads its directory. A file that cannot be opened or is not a bundle gives
// false; a directory cut short by the end of the file is read as far as it goes. Either is said
// in `bundle.problem`.
bool load_bundle(const std::string& path, OpenedBundle& bundle);

// load_bundle, and the problem said on standard error.
bool open_bundle(const std::string& path, OpenedBundle& bundle);

// The entry's directory name, as the bytes it has.
std::string entry_name(const BundleEntry& entry);

// How much of an entry's messages is shown.
inline constexpr std::size_t shown_message_bytes = 400;

// The messages of one entry in the extractor's words: a broken sound can say a great deal (a
// message per 4 bytes of garbage), so only the first shown_message_bytes are kept, and all are
// counted. A failed write is kept apart, for zelbundle to say in its own words.
struct EntryMessages {
    std::string text;
    std::uint64_t bytes = 0;  // of all of them
    int write_error = 0;      // the errno of a write that failed
};

void clear_messages(EntryMessages& messages);

// A sink that collects into `messages`, which must outlive it.
DiagnosticSink message_sink(EntryMessages& messages);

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

}  // namespace zel
