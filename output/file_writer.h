// Where finished files go. A file is handed over whole, as a list of pieces, or in its streaming
// form, as it is made; either way it appears under its name only when every byte has been
// written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "io/atomic_file.h"

namespace zel {

using FilePieces = std::span<const std::span<const std::uint8_t>>;

// Writes the file `name`; returns 0 on success, or the errno of what failed.
using FileWriter = std::function<int(const std::string& name, FilePieces pieces)>;

// The streaming form. `put` takes the file's next bytes (valid only during the call) and returns
// 0 or the errno of what failed.
using PutBytes = std::function<int(std::span<const std::uint8_t> bytes)>;
// What makes a file: it hands the bytes to `put` in order, a piece at a time, and returns 0, or
// the first errno that `put` returned (and gives no more after it).
using FileContent = std::function<int(const PutBytes& put)>;
// Writes the file `name` of `size` bytes, as `content` makes them; returns 0 on success, or the
// errno of what failed. Nothing holds the file whole.
using StreamingFileWriter =
    std::function<int(const std::string& name, std::uint64_t size, const FileContent& content)>;

// Told the name of each stale temporary file removed from the folder written into.
using StaleTemporaryNote = std::function<void(const std::string& name)>;

// Writes into `directory` ("" for the current one), each file as an atomic file (io/atomic_file.h):
// a failure leaves no new file and any older file of that name as it was. With `overwrite` false
// an existing file is left alone and the write fails with EEXIST. The folder is opened once, here,
// and every file made in it through that handle, so that the folder renamed or replaced by a link
// meanwhile never receives a file (when it cannot be opened every write fails with that errno),
// and a link of a file's name is replaced, never followed;
// the temporaries that runs on this host which no longer exist left in it are removed first, each
// told to `stale` when given.
FileWriter directory_writer(std::string directory, bool overwrite = true);
StreamingFileWriter streaming_directory_writer(std::string directory, bool overwrite = true,
                                               const StaleTemporaryNote& stale = {});

// The folder of a directory writer, opened once, for a program that also links or copies files
// in it (make_again_atomic): `error` when it could not be opened.
struct OutputFolder {
    Folder folder;
    int error = 0;
};
std::shared_ptr<const OutputFolder> open_output_folder(const std::string& directory,
                                                       const StaleTemporaryNote& stale = {});
StreamingFileWriter streaming_folder_writer(std::shared_ptr<const OutputFolder> folder,
                                            bool overwrite);

// The first half of a folder writer's work, for a thread that writes files while another names
// them in order: the atomic file `name` made in `folder` and written with what `content` makes,
// left under its temporary name (in the table of files in flight, as every temporary is) for
// commit_atomic or discard_atomic. Returns 0, or the errno of what failed (nothing is left then).
int write_temporary(const OutputFolder& folder, const std::string& name, const FileContent& content,
                    AtomicFile& file);

// Writes every file's bytes to the open descriptor `fd` (standard output, say), whatever its name.
FileWriter descriptor_writer(int fd);
StreamingFileWriter streaming_descriptor_writer(int fd);

// The streaming form of a writer that takes each file whole (into memory, say): the pieces are
// gathered and handed to `writer` as one.
StreamingFileWriter streaming_form(FileWriter writer);

}  // namespace zel
