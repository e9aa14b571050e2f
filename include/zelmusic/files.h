// The files the library writes: each takes its name only when whole, and stands until then under
// a temporary name beside it; what is done with a file already there is the caller's choice, the
// same in every call that writes one.
#pragma once

#include <cstddef>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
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

// What the programs ask of the system about the files they name, the same on every system: paths
// are UTF-8, and on Windows '\\' separates folders as '/' does.

// Whether `c` separates the folders of a path: '/', and on Windows '\\' too.
ZELMUSIC_EXPORT bool is_path_separator(char c) noexcept;
// Makes the folder `path`, whose parent must be there. 0, or the errno of what failed (EEXIST
// when something of that name is there).
ZELMUSIC_EXPORT int make_folder(const std::string& path);
// 0 when `path` is a folder (links followed), -1 when it is something else, else the errno of
// the look (ENOENT when nothing is there).
ZELMUSIC_EXPORT int folder_status(const std::string& path);
// Whether anything is there by the name `path`, a link itself included.
ZELMUSIC_EXPORT bool name_taken(const std::string& path);
// Makes the file `path`, which must not be there, and removes it again: 0 when a file can be
// made there, else the errno of what failed.
ZELMUSIC_EXPORT int try_making_file(const std::string& path);
// Whether the two paths name one existing file: the same device and inode on POSIX, volume
// serial number and file index on Windows.
ZELMUSIC_EXPORT bool same_file(const std::string& a, const std::string& b);
// Writes all of `count` bytes to standard output as they are. 0 or the errno of what failed.
ZELMUSIC_EXPORT int write_standard_output(const std::uint8_t* bytes, std::size_t count);

// A file opened for reading at any offset, the same on every system: for a program that reads
// input files of its own (the sound files it packs) as the library reads a bundle.
struct InputFile;  // opaque: owned through InputFilePtr
struct ZELMUSIC_EXPORT InputFileDeleter {
    void operator()(InputFile* file) const noexcept;
};
using InputFilePtr = std::unique_ptr<InputFile, InputFileDeleter>;

// Opens the regular file `path` for reading, without blocking: a FIFO or a device is refused at
// once. 0, with `file` and its `size` set, or the errno of what failed (EISDIR for a folder,
// EINVAL for anything else that is no regular file).
ZELMUSIC_EXPORT int open_input_file(const std::string& path, InputFilePtr& file, std::uint64_t& size);

// Reads all of `bytes` from `offset` on: 0, the errno of a read that failed, or -1 when the file
// ended first (it is shorter than it was).
ZELMUSIC_EXPORT int read_input_file(InputFile& file, std::uint64_t offset, std::span<std::uint8_t> bytes);

}  // namespace zelmusic
