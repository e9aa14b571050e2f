// Directory record names as pack and replace make them: from a sound file's name, from NAME.EXT
// on the command line, and the record that an ENTRY operand names.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace zel {

// A record's name bytes (up to 8) and extension bytes (up to 4), zero bytes left out.
struct RecordName {
    std::string name;
    std::string extension;
};

// "NAME.EXT" as the directory shows it.
std::string record_label(const RecordName& name);

// The record for a sound file, from its last path component: "NAME.EXT.wav" (the file that
// extract --names writes for the record NAME.EXT) gives NAME + EXT, "NAME.wav" gives NAME + wav,
// and any other file name is split at its last '.' ("intro.flac": intro + flac). A "~N" before
// ".wav", which extract --names adds to names that clash, is dropped. Parts longer than a record
// holds are cut. What was dropped or cut is said in `notes`.
RecordName record_name_for_file(const std::string& path, std::vector<std::string>& notes);

// NAME.EXT as given on the command line (--rename), split at its last '.' (none: no extension).
// False, with `error`, when a part is longer than a record holds or the name is empty.
bool parse_record_name(const std::string& text, RecordName& name, std::string& error);

// "ENTRY=NAME.EXT" of --rename: the ENTRY as written and the new name. False, with `error`,
// when there is no '=' or the name does not fit a record.
bool parse_rename(const std::string& text, std::string& selector, RecordName& name,
                  std::string& error);

// The one record that `selector` names among `names` (the directory's names, NAME.EXT): an index,
// or a name, with its case as given or, when no record has it so, in any case. False, with
// `error`, when it names none or more than one; `where` names the bundle in it.
bool find_record(const std::string& selector, std::span<const std::string> names,
                 const std::string& where, std::size_t& index, std::string& error);

}  // namespace zel
