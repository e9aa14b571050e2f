// File names made from directory names (zelbundle extract --names). Directory names come from
// the bundle and may hold anything; the names made here are plain file names in the output
// directory whatever they held.
#pragma once

#include <string>
#include <vector>

#include "bundle/directory.h"

namespace zel {

// One file name per record of `directory`, in its order. Each is a single path component:
// printable ASCII without '/', '\\' or '~' (other bytes become '_'), never starting with '.',
// never holding "..", ending in ".wav" (added unless the name already ends so, in any case).
// Names that would be the same, ignoring ASCII case, all get "~" and their index before the
// ".wav", so every name is distinct from every other. A record's name depends on the whole
// directory, never on which entries are extracted.
std::vector<std::string> safe_file_names(const std::vector<BundleEntry>& directory);

}  // namespace zel
