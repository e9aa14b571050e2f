// zelbundle test: every record decoded as extract decodes it, nothing written.
#pragma once

#include "programs/zelbundle/options.h"

namespace zel {

// Prints a line on standard error for each entry that would not extract and a summary on
// standard output. Returns the exit status: 0 when every entry would extract (warnings allowed),
// 1 when one would not, the bundle cannot be read or its directory is cut short; the judgement
// of list.
int run_test(const Options& options);

}  // namespace zel
