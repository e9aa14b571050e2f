// Directory record names: a record's name as its bytes, names made from a sound file's name or
// from NAME.EXT, the record that an index or a name picks, and the ENTRY operands that pick
// records by index, range or name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/directory.h"
#include "listing/safe_names.h"

namespace zel {

// Equal but for the case of ASCII letters.
bool same_ignoring_case(std::string_view a, std::string_view b);

// A record's name bytes (up to record_name_bytes) and extension bytes (up to
// record_extension_bytes), zero bytes left out.
struct RecordName {
    std::string name;
    std::string extension;
};

// "NAME.EXT" as the directory shows it.
std::string record_label(const RecordName& name);

// The record for a sound file, from its last path component: "NAME.EXT.wav" (the file that
// extract --names writes for the record NAME.EXT) gives NAME + EXT, "NAME.wav" gives NAME + wav,
// and any other file name is split at its last '.' ("intro.flac": intro + flac). A "~N" before
// ".wav", which extract --names adds to names that clash, is dropped (`clash_mark`). Parts
// longer than a record holds are cut (`cut`).
struct FileRecordName {
    RecordName record;
    std::string clash_mark;  // the "~N" dropped, or ""
    bool cut = false;        // the name or the extension was longer than a record holds
    bool numbered = false;   // a file that extract names by index ("zelmusic003.wav"): the stem
                             // cut before the digits so that they stay ("zelmu003")
};
FileRecordName record_name_for_file(std::string_view path);

// The index of a file that extract names by index, from its last path component
// ("zelmusic003.wav", any extension, any case): false when it is no such name.
bool numbered_file_index(std::string_view path, std::uint64_t& index);

enum class RecordNameProblem : std::uint8_t { none, empty, too_long };

// NAME.EXT, split at its last '.' (none: no extension).
RecordNameProblem parse_record_name(std::string_view text, RecordName& name);

// The record that `selector` names among `names` (the directory's names, NAME.EXT): an index
// (all digits), or a name, with its case as given or, when no record has it so, in any case.
enum class FindProblem : std::uint8_t { none, index_past_end, no_name, several };
struct FoundRecord {
    FindProblem problem = FindProblem::none;
    std::size_t index = 0;               // with none
    std::vector<std::size_t> matches;    // with several: every record the name picks, ascending
};
FoundRecord find_record(std::string_view selector, std::span<const std::string> names);

// What a name `selector` that picks no record of `names` was most likely meant to be, for a
// "did you mean": the record that a file of that name packs as, when some record has its name in
// any case ("DEMO0003.SND.wav", the file extract --names writes, gives "DEMO0003.SND"); the index
// of a file that extract names by index ("zelmusic003.wav" gives "3"), when there is such a
// record; else the name nearest in spelling (closest_word); "" when none is near.
std::string suggested_record_name(std::string_view selector, std::span<const std::string> names);

// An ENTRY operand: an index "7", a range "3-9" (first and last, both included), or a name.
struct EntrySelector {
    bool is_range = false;   // an index or a range; else a name
    std::uint64_t first = 0;  // UINT64_MAX when the digits are past any index
    std::uint64_t last = 0;
    std::string name;        // of a name
};
EntrySelector parse_entry_selector(std::string_view operand);

// Whether the name operand `selector` picks the record named `name`: exactly when `exact` (some
// record has the name as given), else in any case.
bool name_picks(std::string_view selector, bool exact, std::string_view name);

}  // namespace zel
