// zelbundle list: one row per directory record, in 80 columns, long (-l), tab-separated (--tsv)
// or as JSON; or the file names alone (-1).
#pragma once

#include "programs/zelbundle/options.h"

namespace zel {

// Returns the exit status: 0 when every entry would extract cleanly or with warnings only, 1
// when the bundle cannot be read, its directory is cut short, or an entry would fail.
int run_list(const Options& options);

// list -1: the file name that extract --names writes for each record, one a line, from the
// directory alone (no entry is decoded). Returns 1 when the bundle cannot be read or its
// directory is cut short, else 0.
int run_list_names(const Options& options);

}  // namespace zel
