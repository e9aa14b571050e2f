// zelbundle pack: a bundle made from sound files, or again from a manifest of extract.
#pragma once

#include <string>

#include <zelmusic/sound_source.h>

#include "frontend/sound_file.h"
#include "programs/zelbundle/options.h"

namespace zel {

// Returns the exit status: 0 when the bundle was written, 1 when an input could not be read or
// the bundle could not be written (nothing is written then).
int run_pack(const Options& options);

// Says why the bundle OUT (shown as `shown`) could not be written or named: `error` the errno
// (EEXIST: a file appeared meanwhile), or too large for its 32-bit offsets.
void report_bundle_failure(const std::string& shown, bool too_large, int error);

}  // namespace zel
