// zelbundle pack: a bundle made from PCM WAV files.
#pragma once

#include "programs/zelbundle/options.h"

namespace zel {

// Returns the exit status: 0 when the bundle was written, 1 when an input could not be read or
// the bundle could not be written (nothing is written then).
int run_pack(const Options& options);

}  // namespace zel
