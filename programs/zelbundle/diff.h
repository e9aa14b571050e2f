// zelbundle diff: two bundles compared record by record.
#pragma once

#include "programs/zelbundle/options.h"

namespace zel {

// Returns the exit status, as cmp gives one: 0 when every record's entry has the same bytes and
// none is added or removed, 1 when they differ, 2 when a bundle cannot be read.
int run_diff(const Options& options);

}  // namespace zel
