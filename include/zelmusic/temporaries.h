// The files the library writes take their names only when whole: until then each stands under a
// temporary name beside it. A program that ends on a signal removes them first.
#pragma once

#include "zelmusic/export.h"

namespace zelmusic {

// Removes every temporary file in flight in this process, from any thread, and makes every later
// write of a file fail. Async-signal-safe: for a handler of a signal that ends the program.
ZELMUSIC_EXPORT void remove_temporary_files() noexcept;

}  // namespace zelmusic
