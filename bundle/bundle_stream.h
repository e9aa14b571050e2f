// The bundle stream: the bundle's bytes, from a file or from memory, read at a current position.
// Every number in the bundle is big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zel {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A file is read in pieces of this many bytes (or straight into the caller's buffer for a read
// at least this long), so that the small reads of numbers and payloads cost no system call each.
inline constexpr std::size_t bundle_read_piece = std::size_t{1} << 20;

struct BundleStream {
    std::unique_ptr<std::FILE, FileCloser> file;  // set when the bundle is a file
    std::span<const std::uint8_t> memory;          // the bytes, when the bundle is held in memory
    std::uint64_t size = 0;                        // bytes in the bundle
    std::uint64_t position = 0;                    // where the next read starts
    bool failed = false;  // a read went past the end or failed; it read zero bytes instead
    // The file's bytes from `buffered_from` on, as the last piece read them (`buffered` of them).
    std::vector<std::uint8_t> buffer;
    std::uint64_t buffered_from = 0;
    std::size_t buffered = 0;
};

// Opens `path` for reading. False when it cannot be opened or is not a regular file; `error`
// then holds the system's text.
bool open_bundle_file(BundleStream& stream, const char* path, std::string& error);

// A stream over bytes that the caller keeps alive as long as the stream.
BundleStream bundle_from_memory(std::span<const std::uint8_t> bytes);

// Whether `count` bytes from `offset` lie wholly inside the bundle (no 32-bit wrap-around).
bool bundle_holds(const BundleStream& stream, std::uint64_t offset, std::uint64_t count);

void seek_bundle(BundleStream& stream, std::uint64_t offset);

// Reads `count` bytes into `destination`. Bytes that are not there (past the end, or a failed
// read) are zero, `failed` is set and the result is false.
bool read_bytes(BundleStream& stream, std::uint8_t* destination, std::size_t count);

// The next `count` bytes without copying them where that can be done: a view into the bundle's
// memory or the stream's buffer, valid until the next read; else they are read into `spare`
// (as read_bytes would) and the view is of `spare`. The stream moves on by `count` either way.
std::span<const std::uint8_t> read_view(BundleStream& stream, std::size_t count,
                                        std::vector<std::uint8_t>& spare);

std::uint8_t read_byte(BundleStream& stream);
std::uint16_t read_be16(BundleStream& stream);
std::uint32_t read_be32(BundleStream& stream);

}  // namespace zel
