// A file that appears under its name only when it is complete: it is written under a fresh
// temporary name in the same folder and renamed (or linked) into place at the end. A failure, or
// an owner that goes without committing, leaves no new file and any older file of that name as it
// was.
//
// Every temporary name is entered in a fixed table of files in flight before the file is made,
// and taken out once it is gone or has its name, so that remove_in_flight_temporaries() (from a
// signal handler) finds every one of them, whichever threads are writing.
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
    int slot = -1;          // its place in the table of files in flight, while it has one

    AtomicFile() = default;
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    ~AtomicFile();
};

// How many temporary files can be in flight at once, across all threads. One more fails with
// EMFILE until one of them is committed or discarded.
inline constexpr std::size_t max_files_in_flight = 64;

// Creates the temporary file for `path`. Returns 0 or the errno of what failed (EINTR once
// remove_in_flight_temporaries() has run: no new temporary is made after it).
int create_atomic(AtomicFile& file, const std::string& path);

// Makes the temporary name of `path` a hard link of the finished file `existing`, to be
// committed as a file of its own; nothing is written to it. Returns 0 or the errno of what
// failed (EPERM or EMLINK where the file system has no room or no use for links).
int link_atomic(AtomicFile& file, const std::string& existing, const std::string& path);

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

// Removes every temporary file in flight, and makes every later create_atomic and link_atomic
// fail: for a handler of a signal that ends the program. Async-signal-safe; it waits for a
// temporary that another thread is making at that moment, so that none is missed.
void remove_in_flight_temporaries();

}  // namespace zel
