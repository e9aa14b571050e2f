// What zelbundle's commands share: the opened bundle and its records, read a batch at a time;
// the messages the library gives for one entry; a look at one entry without writing anything;
// and what was learned of each entry already read, so that records naming the same entry do not
// read it again.
#pragma once

#include <cstdint>
#include <deque>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "bundle/directory.h"
#include "bundle/entry_workers.h"
#include "bundle/extract.h"
#include "format/diagnostic.h"
#include "io/input_stream.h"
#include "listing/entries.h"
#include "listing/safe_names.h"
#include "output/sound_header.h"

namespace zel {

struct OpenedBundle {
    std::string path;
    InputStream stream;
    DirectoryResult directory;       // directory.records: how many records there are
    bool records_cut = false;        // fewer records fit in the file than its header says
    std::string problem;             // what is wrong with the file, in zelbundle's words, or ""
    RecordBatch batch;
};

// Opens `path` and reads its header; no record is read. A file that cannot be opened or is not a
// bundle gives false; a directory cut short by the end of the file is read as far as it goes.
// Either is said in `bundle.problem`.
bool load_bundle(const std::string& path, OpenedBundle& bundle);

// load_bundle, and the problem said on standard error.
bool open_bundle(const std::string& path, OpenedBundle& bundle);

// The record `index` (below bundle.directory.records), read with the batch it is in when it is
// not in the one held. Null when the bundle could not be read (it changed): said on standard
// error and in `bundle.problem`, unless `say` is false (for a look ahead, which says nothing).
const BundleEntry* record_at(OpenedBundle& bundle, std::uint64_t index, bool say = true);

// Every record into `records`, for a command that needs the whole directory at once (`what`
// names it in the message): false, said, when there are more than max_whole_directory_records
// (nothing is read then; `instead` says what works without it) or the bundle could not be read.
bool read_whole_directory(OpenedBundle& bundle, const char* what, const char* instead,
                          std::vector<BundleEntry>& records);

// Says that `what` takes at most max_whole_directory_records records, and that the bundle has
// more; `instead` (in brackets after it) says what works without it.
void report_whole_directory_bound(const OpenedBundle& bundle, const char* what, const char* instead);

// learn_records (listing/entries.h) over the records of `bundle`, a record that cannot be read
// said on standard error when its turn comes.
template <typename Learned, typename Read, typename Visit>
LearnEnd learn_records(OpenedBundle& bundle, unsigned threads, Workspace& workspace,
                       RememberedEntries<Learned>& remembered, const Read& read, const Visit& visit,
                       std::uint64_t& at) {
    const auto at_index = [&bundle](std::uint64_t index, bool say) { return record_at(bundle, index, say); };
    return learn_records(bundle.stream, bundle.directory.records, at_index, threads, workspace,
                         remembered, read, visit, at);
}

// Says that the bundle has more entries to keep track of than the limit allows, at `index`.
void report_too_many_entries(const OpenedBundle& bundle, std::uint64_t index);

}  // namespace zel
