// Directory record names as pack and replace take them, in zelbundle's words: from a sound
// file's name, from NAME.EXT on the command line, and the record that an ENTRY operand names.
// The rules are the library's (zelmusic/names.h).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "zelmusic/names.h"

namespace zel {

using zelmusic::RecordName;
using zelmusic::record_label;

// zelmusic::record_name_for_file, with what was dropped or cut said in `notes`.
RecordName record_name_for_file(const std::string& path, std::vector<std::string>& notes);

// NAME.EXT as given on the command line (--rename), split at its last '.' (none: no extension).
// False, with `error`, when a part is longer than a record holds or the name is empty.
bool parse_record_name(const std::string& text, RecordName& name, std::string& error);

// "ENTRY=NAME.EXT" of --rename: the ENTRY as written and the new name. False, with `error`,
// when there is no '=' or the name does not fit a record.
bool parse_rename(const std::string& text, std::string& selector, RecordName& name,
                  std::string& error);

// The one record that `selector` names among `names` (zelmusic::find_record). False, with
// `error`, when it names none or more than one; `where` names the bundle in it.
bool find_record(const std::string& selector, std::span<const std::string> names,
                 const std::string& where, std::size_t& index, std::string& error);

}  // namespace zel
