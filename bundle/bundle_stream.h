// The bundle stream: the bundle's bytes, from a file or from memory, read at a current position.
// Every number in the bundle is big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace zel {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct BundleStream {
    std::unique_ptr<std::FILE, FileCloser> file;  // set when the bundle is a file
    std::span<const std::uint8_t> memory;          // the bytes, when the bundle is held in memory
    std::uint64_t size = 0;                        // bytes in the bundle
    std::uint64_t position = 0;                    // where the next read starts
    bool failed = false;  // a read went past the end or failed; it read zero bytes instead
    std::uint64_t file_position = 0;  // where the file itself stands, to seek only when needed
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

std::uint8_t read_byte(BundleStream& stream);
std::uint16_t read_be16(BundleStream& stream);
std::uint32_t read_be32(BundleStream& stream);

}  // namespace zel
