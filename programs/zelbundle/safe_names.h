// File names made from directory names (zelbundle extract --names). Directory names come from
// the bundle and may hold anything; the names made here are plain file names in the output
// directory whatever they held.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bundle/directory.h"

namespace zel {

// A record's name made safe, ".wav" added and ASCII case folded: what clashes are found on.
// Never longer than a record's name (13 bytes) and ".wav".
using FoldedName = std::array<char, 18>;

// Every record's folded name, sorted, once they are all added. A name depends on the whole
// directory (its clashes), so --names and list -1 read every record first and keep a FoldedName
// for each: they take bundles of at most max_whole_directory_records records (entries.h).
struct NameClashes {
    std::vector<FoldedName> names;
};

// Pass one, over every record of the directory in any order.
void add_record_name(NameClashes& clashes, const BundleEntry& entry);
void finish_names(NameClashes& clashes);

// Pass two: the file name of the record `index`. It is a single path component: printable
// ASCII without '/', '\\' or '~' (other bytes become '_'), never starting with '.', never
// holding "..", ending in ".wav" (added unless the name already ends so, in any case). Names
// that would be the same, ignoring ASCII case, all get "~" and their index before the ".wav",
// so every name is distinct from every other. A record's name depends on the whole directory,
// never on which entries are extracted.
std::string safe_file_name(const NameClashes& clashes, const BundleEntry& entry,
                           std::uint64_t index);

struct OpenedBundle;

// Both passes' first over every record of `bundle`, finished. False, said, when the bundle has
// more than max_whole_directory_records records (`what` takes no more; `instead` says what works
// without it) or could not be read.
bool read_name_clashes(OpenedBundle& bundle, const char* what, const char* instead,
                       NameClashes& clashes);

}  // namespace zel
