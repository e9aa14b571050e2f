// An open file descriptor, closed when its owner goes, and the reads and writes that retry until
// they are done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace zel {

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

}  // namespace zel
