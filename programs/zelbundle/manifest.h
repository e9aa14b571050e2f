// The manifest: a JSON description of a bundle that extract --manifest writes beside the WAV
// files, and that pack --manifest builds the bundle again from. For each record in directory
// order: its name and extension bytes, its second number, the file written for it, and its
// entry: the "COMP" header bytes, the codecs of its blocks, the sound's format, and the sound's
// bytes before its sample data (the sound tag and its 12 bytes, then every chunk in order, each
// with its bytes). A record whose sound cannot be made again from its WAV file (a failed entry, a
// sound that is not 12-bit mono or stereo) is carried from the source bundle, byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
