// Where finished files go. A file is handed over whole, as a list of pieces, and appears under
// its name only when every piece has been written.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace zel {

using FilePieces = std::span<const std::span<const std::uint8_t>>;

// Writes the file `name`; returns "" on success, or the system's text for what failed.
using FileWriter = std::function<std::string(const std::string& name, FilePieces pieces)>;

// Writes into `directory` ("" for the current one). Each file is written under a temporary
// name in the same directory and renamed into place once complete, so a failure leaves no new
// file and any older file of that name as it was. With `overwrite` false an existing file is
// left alone and the write fails with the system's text for an existing file.
FileWriter directory_writer(std::string directory, bool overwrite = true);

}  // namespace zel
