// zelbundle pack: a bundle made from sound files, or again from a manifest of extract.
#pragma once

#include <string>

#include "programs/zelbundle/options.h"
#include "writer/bundle_writer.h"

namespace zel {

// Returns the exit status: 0 when the bundle was written, 1 when an input could not be read or
// the bundle could not be written (nothing is written then).
int run_pack(const Options& options);

// The temporary file of the bundle OUT (`path`, shown as `shown`) that pack and replace write.
// False, said, when it cannot be made.
bool create_bundle_file(AtomicFile& file, const std::string& path, const std::string& shown);

// The end of a bundle's writing: OUT takes its name only when `writer` wrote it whole (its
// directory included), and without `force` never over a file that appeared meanwhile. Returns
// the exit status: 0, or 1 with why it could not be written or named said.
// Says why the bundle OUT (shown as `shown`) could not be written or named: `error` the errno
// (EEXIST: a file appeared meanwhile), or too large for its 32-bit offsets.
void report_bundle_failure(const std::string& shown, bool too_large, int error);

int commit_bundle_file(AtomicFile& file, const BundleWriter& writer, bool force,
                       const std::string& shown);

}  // namespace zel
