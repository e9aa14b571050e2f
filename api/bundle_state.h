// What an opened zelmusic::Bundle holds, for the parts of the library that read through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bundle/directory.h"
#include "bundle/extract.h"
#include "io/input_stream.h"
#include "listing/entries.h"
#include "output/file_writer.h"
#include "output/wav.h"
#include "zelmusic/bundle.h"
#include "zelmusic/inspect.h"

namespace zelmusic {

struct Bundle {
    std::vector<std::uint8_t> bytes;  // a bundle opened from memory
    zel::InputStream stream;
    zel::DirectoryResult directory;   // the header, checked; records are read when asked for
    std::vector<zel::DirectoryRecord> entries;  // the records of the last read
    zel::Workspace workspace;
    zel::RememberedEntries<zel::EntryInfo> remembered;  // what inspect_entry learned, by entry
};

// The entry offset of record `index`: ok, no_record, or unreadable (said to `sink`) when its
// record cannot be read.
zel::EntryStatus find_entry(Bundle& bundle, int index, const zel::DiagnosticSink& sink,
                            std::uint32_t& offset);

// The entry of record `index` extracted through `writer` as a file named `name`, its
// diagnostics kept in the result.
EntryResult extract_to(Bundle& bundle, int index, const std::string& name,
                       const zel::StreamingFileWriter& writer,
                       zel::WavForm form = zel::WavForm::extractor);

// A writer that appends the one file it is given to `bytes`.
zel::StreamingFileWriter into_bytes(std::vector<std::uint8_t>& bytes);

// The record `index` as the public API gives it.
Record public_record(std::uint64_t index, const zel::DirectoryRecord& entry);

// How a walk of the records (zel::learn_records) ended, as the public calls say it.
WalkEnd public_walk_end(zel::LearnEnd end);

}  // namespace zelmusic
