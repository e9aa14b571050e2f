// For the files of the atomic file only. atomic_file_common.cpp holds what the POSIX and the
// Windows atomic files share: the table of temporaries in flight and its removal, the fresh
// temporary names, the moves of an AtomicFile, writing, committing and discarding around the
// system's own naming, and the copy that stands in for a hard link. What it asks of the system
// is declared here and defined in atomic_file.cpp (POSIX) or atomic_file_windows.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "io/atomic_file.h"

namespace zel::atomic_parts {

// ---- what each system gives ----

// The temporary name of the output `path` (as AtomicFile::path holds it), beside it, with
// `count` to make it distinct.
std::string temporary_name_of(const std::string& path, unsigned count);

// Runs `run(context)` with every signal of the calling thread waiting (where there are signals),
// so that no handler runs on this thread meanwhile. Returns what `run` returns.
int with_signals_waiting(int (*run)(void* context), void* context);

// Removes the file `path`, relative to `folder` (current_folder for a path of its own). Safe in a
// signal handler and in a console control handler.
void remove_temporary(int folder, const char* path);

// Closes file.file and gives its temporary the name file.path: replacing a file of that name
// when `replace` is set, else failing with EEXIST when there is one. The temporary is removed
// when it gets no name. Returns 0 or the errno of what failed.
int give_name(AtomicFile& file, bool replace);

// Opens `existing` (in `folder`) for reading when it is a regular file of `bytes` bytes: whether
// it is.
bool open_to_copy(const std::string& existing, std::uint64_t bytes, const Folder* folder,
                  FileDescriptor& source);

// ---- shared ----

// Tries fresh temporary names beside `file.path`, each entered in the table of files in flight
// before `make(context)` makes the file of that name (returning 0 or an errno), until one is not
// already there. Returns 0, or the errno of what failed (the temporary name is then cleared).
int make_temporary_with(AtomicFile& file, int (*make)(void* context), void* context);

// The same with a callable `make` that returns 0 or an errno.
template <typename Make>
int make_temporary(AtomicFile& file, Make make) {
    return make_temporary_with(
        file, [](void* context) { return (*static_cast<Make*>(context))(); }, &make);
}

// Takes the file out of the table and forgets its temporary and its folder.
void forget(AtomicFile& file);

}  // namespace zel::atomic_parts
