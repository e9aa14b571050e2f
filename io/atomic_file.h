// A file that appears under its name only when it is complete: it is written under a fresh
// temporary name in the same folder and renamed into place at the end. A failure, or an owner
// that goes without committing, leaves no new file and any older file of that name as it was.
//
// What a name given as an output is:
// - a symbolic link, for a name that the user gave (Links::followed), is followed to the file it
//   names, and that file is the one written (its temporary made beside it, in its folder); for a
//   file that a run makes in a folder (Links::replaced), the link itself is what is replaced, so
//   that a link planted in an output folder never sends a file elsewhere;
// - an existing file that is neither a regular file nor a folder (a device such as /dev/null, a
//   FIFO, a socket) is written into in place, as `cp` does, and never replaced, whether or not
//   replacing was asked for;
// - a regular file that is replaced keeps its mode, and its owner and group where the process
//   may set them; the new file is synced before the rename and its folder after it, so that a
//   power cut leaves the old file or the new one, never an empty one.
//
// The name and the temporary are reached through one open folder for the whole life of the file
// (a Folder given, else the one the name leads to, opened once): a folder renamed or replaced by
// a link meanwhile never receives the file, and the temporary is removed from the folder it was
// made in.
//
// Temporary names are "." + the name + "." + host + "." + process + "." + a count + ".tmp", so that
// a later run can tell the ones whose process has gone (remove_stale_temporaries).
//
// Every temporary name is entered in a fixed table of files in flight before the file is made,
// and taken out once it is gone or has its name, so that remove_in_flight_temporaries() (from a
// signal handler) finds every one of them, whichever threads are writing.
//
// atomic_file_common.cpp holds what the two systems share (the table, committing, the copy in
// place of a link); atomic_file.cpp is the POSIX system's part; atomic_file_windows.cpp the
// Windows one, where a Folder is its path, temporaries are opened with delete sharing (so that a
// console control handler can remove them while they are open), names are given with MoveFileExW
// (replacing or not) and hard links made with CreateHardLinkW. Symbolic links are not followed
// there.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#endif

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "io/file_descriptor.h"

namespace zel {

// The folder of relative names (AT_FDCWD on POSIX; unused on Windows, where names are paths).
#ifdef _WIN32
inline constexpr int current_folder = -1;
#else
inline constexpr int current_folder = AT_FDCWD;
#endif

// An output folder, opened once: the files of a run are made, linked and renamed relative to it.
struct Folder {
    FileDescriptor fd;  // open on the folder itself (POSIX)
    std::string path;   // the folder as it was given (Windows, where the files are made by path)
};

// Opens `path` ("" for the current folder) as a Folder. Returns 0 or the errno of what failed.
int open_folder(Folder& folder, const std::string& path);

// What a symbolic link of an output's name leads to: the file written (an output that the user
// named), or nothing (a file that a run makes in a folder: the link is replaced, or kept without
// replacing).
enum class Links : std::uint8_t { followed, replaced };

struct AtomicFile {
    FileDescriptor file;       // open on `temporary` (or on the file itself, in place) until
                               // committed or discarded
    std::string path;          // the name it takes, in `folder`: a link given is followed
    std::string temporary;     // "." + the name + a unique ending, in `folder`
    int folder = current_folder;  // where both names are: a Folder's descriptor, or owned_folder's
    FileDescriptor owned_folder;  // the folder of a name that lies in another one
    bool in_place = false;     // written into an existing file that is not a regular one
    int slot = -1;             // its place in the table of files in flight, while it has one

    AtomicFile() = default;
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    ~AtomicFile();
};

// How many temporary files can be in flight at once, across all threads. One more fails with
// EMFILE until one of them is committed or discarded.
inline constexpr std::size_t max_files_in_flight = 64;

// Creates the temporary file for `path`, relative to `folder` (the current folder when none is
// given); or, for an existing file that is not a regular one, opens that file. Returns 0 or the
// errno of what failed (EINTR once remove_in_flight_temporaries() has run: no new temporary is
// made after it).
int create_atomic(AtomicFile& file, const std::string& path, const Folder* folder = nullptr,
                  Links links = Links::followed);

// Makes the temporary name of `path` a hard link of the finished file `existing` (both relative
// to `folder`), to be committed as a file of its own; nothing is written to it. A file that a run
// makes in a folder: a link of the name is replaced (Links::replaced). Returns 0 or the
// errno of what failed: no_hard_links(error) when a copy must take its place (and EXDEV when
// `path` is a file written in place, which a link cannot be).
int link_atomic(AtomicFile& file, const std::string& existing, const std::string& path,
                const Folder* folder = nullptr);

// Makes `path` again as the finished file `existing` of `bytes` bytes (both in `folder`) and
// commits it (replacing a file there with `replace`): a hard link where the file system gives
// one, else, whatever link_atomic failed with (no_hard_links among it), a copy of its bytes
// through `buffer`. Returns 0, the errno of what failed, or -1 when `existing` cannot be read as
// that file (it is gone, or changed): its bytes must then be made anew.
int make_again_atomic(const std::string& existing, std::uint64_t bytes, const std::string& path,
                      bool replace, std::vector<std::uint8_t>& buffer, const Folder* folder = nullptr);

// Whether an errno of link_atomic means that the file system gives no hard link here (none at
// all, none across file systems, or no more to that file): a copy does the same job.
bool no_hard_links(int error);

// Whether `path` names an existing file, links followed, that an output is written into in place
// rather than replaced: not a regular file and not a folder.
bool written_in_place(const std::string& path);

// Appends `bytes`; or writes them at `offset`, for a field filled in once the rest is known.
// Returns 0 or the errno of what failed.
int write_atomic(AtomicFile& file, std::span<const std::uint8_t> bytes);
int write_atomic_at(AtomicFile& file, std::uint64_t offset, std::span<const std::uint8_t> bytes);

// Closes the file and gives it its name: replacing a file of that name when `replace` is set,
// else failing with EEXIST when there is one (a link of the name counts); a file written in
// place is only closed. No hard link is needed, so this works where the file system has none.
// The temporary name is gone afterwards whatever the result. Returns 0 or the errno of what
// failed.
int commit_atomic(AtomicFile& file, bool replace);

// Closes the file and removes it; nothing takes the name.
void discard_atomic(AtomicFile& file);

// Removes from `folder` the temporaries of this program left by a process of this host that no
// longer exists (killed, or the machine stopped). Those of other hosts (a shared folder) and of
// living processes are left alone. `removed`, when given, is told each name removed.
void remove_stale_temporaries(const Folder& folder,
                              const std::function<void(const std::string& name)>& removed = {});
// The same in the folder where the output `path` is written (its link followed, as
// create_atomic follows it): for a program that writes one file there.
void remove_stale_temporaries_beside(const std::string& path);

// Removes every temporary file in flight, and makes every later create_atomic and link_atomic
// fail: for a handler of a signal that ends the program. Async-signal-safe; it waits for a
// temporary that another thread is making at that moment, so that none is missed.
void remove_in_flight_temporaries();

}  // namespace zel
