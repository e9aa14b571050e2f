// zelbundle extract: chosen entries (or all) as WAV files in a directory.
#pragma once

#include "programs/zelbundle/options.h"

namespace zel {

// Returns the exit status: 0 when every chosen entry was written, 1 when the bundle cannot be
// read, an ENTRY names nothing, the output directory cannot be used, the directory is cut
// short, or an entry gave no file.
int run_extract(const Options& options);

}  // namespace zel
