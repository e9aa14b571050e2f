// zelbundle list: one row per directory record, as text or as JSON.
#pragma once

#include "programs/zelbundle/options.h"

namespace zel {

// Returns the exit status: 0 when every entry would extract cleanly or with warnings only, 1
// when the bundle cannot be read, its directory is cut short, or an entry would fail.
int run_list(const Options& options);

}  // namespace zel
