// zelbundle replace: a copy of a bundle with the sounds of some entries made from sound files
// and some records renamed; everything else as it was.
#pragma once

#include "programs/zelbundle/options.h"

namespace zel {

// Returns the exit status: 0 when OUT.bun was written, 1 when something could not be used or
// written (nothing is written then).
int run_replace(const Options& options);

}  // namespace zel
