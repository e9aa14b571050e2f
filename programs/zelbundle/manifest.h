// The manifest: a JSON description of a bundle that extract --manifest writes beside the WAV
// files, and that pack --manifest builds the bundle again from. For each record in directory
// order: its name and extension bytes, its second number, the file written for it, and its
// entry: the "COMP" header bytes, the codecs of its blocks, the sound's format, and the sound's
// bytes before its sample data (the sound tag and its 12 bytes, then every chunk in order, each
// with its bytes). A record whose sound cannot be made again from its WAV file (a failed entry, a
// sound that is not 12-bit mono or stereo) is carried from the source bundle, byte for byte.
#pragma once

#include <string>
#include <vector>

#include "bundle/extract.h"
#include "programs/zelbundle/entries.h"
#include "programs/zelbundle/options.h"

namespace zel {

// Writes the manifest of `bundle` to `path`, as an atomic file (replacing a file there only with
// `force`). `files[i]` is the file written for record i, as a path from the current directory, or
// "" for none. False, said, when it cannot be written.
bool write_manifest(const std::string& path, bool force, OpenedBundle& bundle,
                    const std::vector<std::string>& files, Workspace& workspace);

// Whether a manifest can be written to `path`: not a directory, and not already there unless
// `force`. Said.
bool manifest_usable(const std::string& path, bool force);

// pack --manifest: the bundle again from the manifest and the files it names. Returns the exit
// status.
int run_pack_manifest(const Options& options);

}  // namespace zel
