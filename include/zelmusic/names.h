// Names: the files that extraction writes for the records (numbered, or after the records with
// the clash rule), the record names made from file names or from NAME.EXT, and the records that
// an index, a range or a name picks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelmusic/bundle.h"
#include "zelmusic/export.h"

namespace zelmusic {

// The bundle that zelextract reads, in the folder it is run in.
inline constexpr char bundle_file_name[] = "zelmusic.bun";

// The most records of a bundle that what needs the whole directory at once takes: names after
// the records (each depends on the clashes over the whole directory), rewriting every record, a
// manifest of every record.
inline constexpr std::uint64_t max_whole_directory_records = std::uint64_t{1} << 20;

// How the files are named: "zelmusic%03d.wav" by index (zelextract's names, extracted_file_name),
// or after the records (made safe, the clash rule applied).
enum class FileNaming : std::uint8_t { numbered = 0, after_records = 1 };

// The safe file names after the records whose names are `record_names` (Record::name, in
// directory order), one for each. Each is a single path component, a plain file name on every
// system, Windows too, and the same on all of them: printable ASCII without '/', '\\', '~' or
// any of <>:"|?* (other bytes become '_'), never starting with '.' or '-', never holding "..", no dot
// or space at the end of the name before ".wav" is added, never a Windows device name (CON,
// PRN, AUX, NUL, COM1-9, LPT1-9, whatever follows their first '.': "CON.SND" gives
// "CON_.SND.wav"), ending in ".wav" (added unless the name already ends so, in any case). Names
// that would be the same, ignoring ASCII case, all get "~" and their index before the ".wav", so
// that every name differs from every other even on a file system that ignores case. Names longer than a record's are
// taken as they are; clashes are then found on their first 18 bytes once made safe.
ZELMUSIC_EXPORT std::vector<std::string> safe_file_names(std::span<const std::string> record_names);

enum class NamesStatus : std::uint8_t {
    ok = 0,
    too_many_records = 1,  // after_records takes at most max_whole_directory_records records
    unreadable = 2,        // the directory could not be read as its size promised
    stopped = 3,           // the visit asked to stop
};

// The file name of every record of `bundle` in directory order, to `visit(index, name)`, which
// returns false to stop. With after_records the directory is read twice (the first time for the
// clashes, of which it keeps 18 bytes a record) and a bundle of more than
// max_whole_directory_records records is refused before any name is given.
ZELMUSIC_EXPORT NamesStatus visit_file_names(
    Bundle& bundle, FileNaming naming,
    const std::function<bool(std::uint64_t index, const std::string& name)>& visit);

// The same names collected, in directory order.
ZELMUSIC_EXPORT NamesStatus file_names(Bundle& bundle, FileNaming naming,
                                       std::vector<std::string>& names);

// What a directory record holds of a name: its name bytes and its extension bytes.
inline constexpr std::size_t record_name_bytes = 8;
inline constexpr std::size_t record_extension_bytes = 4;

// A record's name bytes (up to record_name_bytes) and extension bytes (up to
// record_extension_bytes), zero bytes left out.
struct RecordName {
    std::string name;
    std::string extension;
};

// "NAME.EXT" as the directory shows it (Record::name).
ZELMUSIC_EXPORT std::string record_label(const RecordName& name);

struct FileRecordName {
    RecordName record;
    std::string clash_mark;  // the "~N" left out before ".wav", or ""
    bool cut = false;        // the name or the extension was longer than a record holds
    bool numbered = false;   // a file that extract names by index ("zelmusic003.wav"): the stem
                             // gives way to the digits ("zelmu003"), so that each keeps its own
};

// The record name for a sound file, from its last path component: "NAME.EXT.wav" (the file named
// after the record NAME.EXT) gives NAME + EXT, "NAME.wav" gives NAME + wav, and any other file
// name is split at its last '.' ("intro.flac": intro + flac). A "~N" before ".wav", the mark of
// names that clash, is left out. A file that extract names by index keeps its number
// ("zelmusic003.flac": zelmu003 + flac). Other parts longer than a record holds are cut, never
// inside a UTF-8 character.
ZELMUSIC_EXPORT FileRecordName record_name_for_file(std::string_view path);

enum class RecordNameStatus : std::uint8_t {
    ok = 0,
    empty = 1,     // neither a name nor an extension
    too_long = 2,  // more than 8 bytes of name or 4 of extension
};

// NAME.EXT split at its last '.' (none: no extension) into `name`.
ZELMUSIC_EXPORT RecordNameStatus parse_record_name(std::string_view text, RecordName& name);

enum class FindStatus : std::uint8_t {
    ok = 0,
    index_past_end = 1,  // an index (all digits) with no record
    no_name = 2,         // no record has the name, in any case
    several = 3,         // the name picks more than one record
};

struct FoundRecord {
    FindStatus status = FindStatus::ok;
    std::size_t index = 0;             // with ok
    std::vector<std::size_t> matches;  // with several: every record the name picks, ascending
};

// The one record that `selector` picks among `names` (Record::name of each record, in order): an
// index, or a name with its case as given or, when no record has it so, in any case.
ZELMUSIC_EXPORT FoundRecord find_record(std::string_view selector, std::span<const std::string> names);

// What a name `selector` that picks no record of `names` (FindStatus::no_name) was most likely
// meant to be, for a "did you mean": the record that a file of that name packs as, when some
// record has that name in any case ("DEMO0003.SND.wav", the file extract --names writes, gives
// "DEMO0003.SND"); the index of a file that extract names by index ("zelmusic003.wav" gives "3")
// when there is such a record; else the name nearest in spelling (closest_word); "" when none is
// near.
ZELMUSIC_EXPORT std::string suggested_record_name(std::string_view selector,
                                                  std::span<const std::string> names);

// An ENTRY operand: an index "7", a range "3-9" (first and last, both included), or else a name.
struct EntrySelector {
    bool is_range = false;      // an index or a range (first == last for an index); else a name
    std::uint64_t first = 0;    // UINT64_MAX when the digits are past any index
    std::uint64_t last = 0;
    std::string name;           // of a name
};

ZELMUSIC_EXPORT EntrySelector parse_entry_selector(std::string_view operand);

// Whether the name operand `selector` picks a record named `name`: as given when `exact` (some
// record of the directory has the name so), else in any case of ASCII letters.
ZELMUSIC_EXPORT bool name_picks(std::string_view selector, bool exact, std::string_view name);

}  // namespace zelmusic
