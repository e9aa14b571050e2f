// An open file descriptor, closed when its owner goes, and the reads and writes that retry until
// they are done: what the library asks of the operating system for the files it reads and
// writes. file_descriptor.cpp is the POSIX version, file_descriptor_windows.cpp the Windows one
// (descriptors of the C runtime there, over handles opened with sharing for reading, writing and
// deletion); CMake builds one of them. Paths are UTF-8 on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <string_view>
#include <utility>

namespace zel {

// What separates the folders of a path given in options and manifests: '/', and on Windows '\\'
// too (both of which Windows itself takes).
#ifdef _WIN32
inline constexpr std::string_view path_separators = "/\\";
#else
inline constexpr std::string_view path_separators = "/";
#endif

struct FileDescriptor;

// Closes the descriptor, if open; returns 0 or the errno of the close.
int close_descriptor(FileDescriptor& file);

struct FileDescriptor {
    int fd = -1;

    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            close_descriptor(*this);
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close_descriptor(*this); }

    explicit operator bool() const { return fd >= 0; }
};

// Reads what it can of `count` bytes at `offset`, retrying short and interrupted reads. Returns
// the bytes read, fewer at the end of the file or on a failure, whose errno goes to `error`.
std::size_t read_at(int fd, std::uint64_t offset, std::uint8_t* destination, std::size_t count,
                    int& error);

// Writes all of `count` bytes at the file's position (or at `offset`), retrying short and
// interrupted writes. Returns 0 or the errno of the failure.
int write_all(int fd, const std::uint8_t* bytes, std::size_t count);
int write_all_at(int fd, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count);

// Opens `path` for reading a regular file, without blocking (a FIFO or a device is refused at
// once), and gives its size. Returns 0 or the errno of what failed: EISDIR for a folder, EINVAL
// for anything else that is not a regular file.
int open_regular_for_reading(const char* path, FileDescriptor& file, std::uint64_t& size);

// Which file a path is (links followed), to tell whether two names are one file:
// the device and inode on POSIX, the volume serial number and file index on Windows.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool folder = false;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
int identify_path(const char* path, FileIdentity& identity);

// Makes the folder `path` (0777 less the umask on POSIX). Returns 0 or the errno of what failed
// (EEXIST when something of that name is there).
int make_folder(const char* path);

// Whether anything is there by the name `path`, a link itself included.
bool name_taken(const char* path);

// Creates the file `path`, which must not exist, open for writing; removes a file.
// Return 0 or the errno of what failed.
int create_new_file(const char* path, FileDescriptor& file);
int remove_file(const char* path);

// One name in a folder, and whether it is a folder itself (links followed).
struct FolderName {
    std::string name;
    bool folder = false;
};

// The names in the folder `path`, "." and ".." left out, in the order the system gives them.
// Returns 0 or the errno of what failed (ENOTDIR for what is no folder).
int read_folder_names(const char* path, std::vector<FolderName>& names);

}  // namespace zel
