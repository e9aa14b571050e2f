// The files the library writes: each takes its name only when whole, and stands until then under
// a temporary name beside it; what is done with a file already there is the caller's choice, the
// same in every call that writes one.
#pragma once

#include <cstdint>
#include <string>

#include "zelmusic/export.h"

namespace zelmusic {

// What a call that writes a file does when its name is taken already.
enum class ExistingFile : std::uint8_t {
    refuse = 0,   // the file there is kept and the write fails with EEXIST (the default)
    replace = 1,  // the new file replaces it once complete
    skip = 2,     // the file there is kept and counts as written (where a call says it takes it)
};

// Removes every temporary file in flight in this process, from any thread, and makes every later
// write of a file fail. Async-signal-safe: for a handler of a signal that ends the program.
ZELMUSIC_EXPORT void remove_temporary_files() noexcept;

// Whether `path` names an existing file, links followed, that a write goes into in place rather
// than replacing it: a device or a FIFO (not a regular file and not a folder). The calls that
// write a file write into such a file where it is, not under a temporary name beside it.
ZELMUSIC_EXPORT bool written_in_place(const std::string& path);

}  // namespace zelmusic
