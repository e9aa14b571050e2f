// File names made from directory names (extract --names, list -1, the page). Directory names come
// from the bundle and may hold anything; the names made here are plain file names in the output
// directory whatever they held.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/directory.h"

namespace zel {

// The most records that what needs the whole directory at once takes: names after the records
// (a name depends on the clashes over the directory), replace (it writes every record again) and
// the manifest (a description of every record, which pack reads back whole).
inline constexpr std::uint64_t max_whole_directory_records = std::uint64_t{1} << 20;

// The entry's directory name, as the bytes it has: up to its first zero byte.
std::string entry_name(const DirectoryRecord& entry);

// A record's name made safe, ".wav" added and ASCII case folded: what clashes are found on.
// Never longer than a record's name (13 bytes), a '_' and ".wav".
using FoldedName = std::array<char, 18>;

// Every record's folded name, sorted, once they are all added. A name depends on the whole
// directory (its clashes), so every record is read first and keeps a FoldedName: at most
// max_whole_directory_records of them.
struct NameClashes {
    std::vector<FoldedName> names;
};

// Pass one, over every record of the directory in any order: `name` is the record's name bytes
// up to its first zero byte (entry_name), at most 12 of them and the '.'.
void add_record_name(NameClashes& clashes, std::string_view name);
void add_record_name(NameClashes& clashes, const DirectoryRecord& entry);
void finish_names(NameClashes& clashes);

// Pass two: the file name of the record `index`. It is a single path component that every
// system takes as a plain file name, Windows too: printable ASCII without '/', '\\', '~' or any
// of <>:"|?* (other bytes become '_'), never starting with '.' or '-', never holding "..", no dot or
// space at the end of the name before ".wav" is added, never a Windows device name (CON, PRN,
// AUX, NUL, COM1-9, LPT1-9, whatever follows their first '.': "CON.SND" gives "CON_.SND.wav"),
// ending in ".wav" (added unless the name already ends so, in any case). Names
// that would be the same, ignoring ASCII case, all get "~" and their index before the ".wav",
// so every name is distinct from every other. A record's name depends on the whole directory,
// never on which entries are extracted.
std::string safe_file_name(const NameClashes& clashes, std::string_view name, std::uint64_t index);
std::string safe_file_name(const NameClashes& clashes, const DirectoryRecord& entry, std::uint64_t index);

}  // namespace zel
