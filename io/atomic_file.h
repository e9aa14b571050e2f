// A file that appears under its name only when it is complete: it is written under a fresh
// temporary name in the same folder and renamed (or linked) into place at the end. A failure, or
// an owner that goes without committing, leaves no new file and any older file of that name as it
// was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "io/file_descriptor.h"

namespace zel {

struct AtomicFile {
    FileDescriptor file;    // open on `temporary` until committed or discarded
    std::string path;       // the name it takes
    std::string temporary;  // "." + the name + a unique ending, in the same folder

    AtomicFile() = default;
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    ~AtomicFile();
};

// Creates the temporary file for `path`. Returns 0 or the errno of what failed.
int create_atomic(AtomicFile& file, const std::string& path);

// Appends `bytes`; or writes them at `offset`, for a field filled in once the rest is known.
// Returns 0 or the errno of what failed.
int write_atomic(AtomicFile& file, std::span<const std::uint8_t> bytes);
int write_atomic_at(AtomicFile& file, std::uint64_t offset, std::span<const std::uint8_t> bytes);

// Closes the file and gives it its name: replacing a file of that name when `replace` is set,
// else failing with EEXIST when there is one (a link of the name counts). The temporary name is
// gone afterwards whatever the result. Returns 0 or the errno of what failed.
int commit_atomic(AtomicFile& file, bool replace);

// Closes the file and removes it; nothing takes the name.
void discard_atomic(AtomicFile& file);

}  // namespace zel
