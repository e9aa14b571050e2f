// What zelbundle's commands share: the opened bundle with its directory, the messages the
// library says for one entry, and a look at one entry without writing anything.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle_stream.h"
#include "bundle/directory.h"
#include "bundle/extract.h"
#include "output/console.h"
#include "output/sound_header.h"

namespace zel {

struct OpenedBundle {
    std::string path;
    BundleStream stream;
    std::vector<BundleEntry> directory;
    bool records_cut = false;  // fewer records fit in the file than its header says
};

// Opens `path` and reads its directory. A file that cannot be opened or is not a bundle is said
// on standard error and the result is false. A directory cut short by the end of the file is
// said there too, and read as far as it goes.
bool open_bundle(const std::string& path, OpenedBundle& bundle);

// The entry's directory name, as the bytes it has.
std::string entry_name(const BundleEntry& entry);

// A console whose messages go to a temporary file rather than to memory: a broken sound can say
// a great deal (a message per 4 bytes of garbage), and only the first of it is shown.
struct MessageLog {
    Console console;
    std::unique_ptr<std::FILE, FileCloser> file;
};

void open_message_log(MessageLog& log);
void clear_messages(MessageLog& log);

// What was said since clear_messages(): at most `limit` bytes of it; `total` counts it all.
std::string logged_messages(MessageLog& log, std::size_t limit, std::uint64_t& total);

// How much of an entry's messages is shown.
inline constexpr std::size_t shown_message_bytes = 400;

// Everything the extraction of one entry learns up to the WAV file, which is not written.
struct EntryInfo {
    EntryStatus status = EntryStatus::ok;  // ok: the file would be written; else why not
    bool table_read = false;               // the fields below up to `assembled` are known
    std::size_t block_count = 0;
    std::vector<std::uint32_t> codecs;     // every codec number of its blocks, once, ascending
    std::uint64_t compressed_bytes = 0;    // the blocks' sizes added up
    bool assembled = false;                // `assembled_bytes` is known
    std::size_t assembled_bytes = 0;
    bool parsed = false;                   // `header` is known
    SoundHeader header;
    std::string messages;                  // the first shown_message_bytes of what is said
    std::uint64_t message_bytes = 0;       // how much is said in all
};

void inspect_entry(BundleStream& stream, const std::vector<BundleEntry>& directory, int entry,
                   Workspace& workspace, MessageLog& log, EntryInfo& info);

// Seconds of sound in the sample data: whole frames of `channels` samples of `bits_per_sample`
// bits at `sample_rate`. False when one of the three is 0.
bool sound_duration(const SoundHeader& header, double& seconds);

}  // namespace zel
