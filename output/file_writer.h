// Where finished files go. A file is handed over whole, as a list of pieces, and appears under
// its name only when every piece has been written.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace zel {

using FilePieces = std::span<const std::span<const std::uint8_t>>;

// Writes the file `name`; returns 0 on success, or the errno of what failed.
using FileWriter = std::function<int(const std::string& name, FilePieces pieces)>;

// Writes into `directory` ("" for the current one), each file as an atomic file (io/atomic_file.h):
// a failure leaves no new file and any older file of that name as it was. With `overwrite` false
// an existing file is left alone and the write fails with EEXIST.
FileWriter directory_writer(std::string directory, bool overwrite = true);

// Writes every file's bytes to the open descriptor `fd` (standard output, say), whatever its name.
FileWriter descriptor_writer(int fd);

}  // namespace zel
