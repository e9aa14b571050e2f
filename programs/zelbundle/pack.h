// zelbundle pack: a bundle made from sound files, or again from a manifest of extract.
#pragma once

#include <string>

#include "programs/zelbundle/options.h"
#include "writer/bundle_writer.h"

namespace zel {

// Returns the exit status: 0 when the bundle was written, 1 when an input could not be read or
// the bundle could not be written (nothing is written then).
int run_pack(const Options& options);

// Says why the bundle `shown` could not be written or could not take its name (`error`: the
// errno of the commit, or 0).
void report_write_failure(const std::string& shown, const BundleWriter& writer, int error);

}  // namespace zel
