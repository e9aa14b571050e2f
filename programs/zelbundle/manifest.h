// extract --manifest and pack --manifest: the manifest (zelmusic/manifest.h) written beside the
// extracted WAV files from the library's description of each record, and the bundle made again
// from it and the files it names, with zelbundle's words for what goes wrong.
#pragma once

#include <string>

#include <zelmusic/bundle.h>
#include <zelmusic/manifest.h>

#include "programs/zelbundle/options.h"

namespace zel {

// Writes the manifest of `bundle` (opened from `bundle_path`) to `path`, as an atomic file
// (replacing a file there only with `force`), the files written named by `file_of`. The records
// are read and described one at a time (describe_records), each entry decoded once however many
// records name it; the caller holds the directory to max_whole_directory_records records;
// `threads` worker threads read the entries ahead. False, said, when it cannot be written, the
// bundle could not be read, or its records name more entries than zelbundle keeps track of.
bool write_manifest(const std::string& path, bool force, zelmusic::Bundle& bundle, const std::string& bundle_path,
                    const zelmusic::ManifestFileOf& file_of, unsigned threads);

// Whether a manifest can be written to `path`: not a directory, and not already there unless
// `force`. Said.
bool manifest_usable(const std::string& path, bool force);

// pack --manifest: the bundle again from the manifest and the files it names. Returns the exit
// status.
int run_pack_manifest(const Options& options);

}  // namespace zel
