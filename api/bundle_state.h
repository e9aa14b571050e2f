// What an opened zelmusic::Bundle holds, for the parts of the library that read through it.
#pragma once

#include <cstdint>
#include <vector>

#include "bundle/directory.h"
#include "bundle/extract.h"
#include "io/input_stream.h"
#include "listing/entries.h"
#include "zelmusic/bundle.h"

namespace zelmusic {

struct Bundle {
    std::vector<std::uint8_t> bytes;  // a bundle opened from memory
    zel::InputStream stream;
    zel::DirectoryResult directory;   // the header, checked; records are read when asked for
    std::vector<zel::BundleEntry> entries;  // the records of the last read
    zel::Workspace workspace;
    zel::RememberedEntries<zel::EntryInfo> remembered;  // what inspect_entry learned, by entry
};

// The public status of an entry read or extracted.
EntryStatus public_status(zel::EntryStatus status);

// The record `index` as the public API gives it.
Record public_record(std::uint64_t index, const zel::BundleEntry& entry);

}  // namespace zelmusic
