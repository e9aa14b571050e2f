// An input stream: a file's bytes, or bytes in memory, read at a current position. Every read is
// checked against the size; a read that cannot be done gives zero bytes and marks the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "io/file_descriptor.h"

namespace zel {

// A file is read through one buffer, so that the small reads of numbers and records cost no
// system call each. A read that misses the buffer refills it from where the read starts: with
// the bytes it needs, at least stream_read_window of them, when it starts anywhere else than in
// or right after the buffered bytes; when it does start there, the file is being read on in
// order, and the refill reads ahead twice as far as the last one, up to stream_read_piece (less
// for a stream of a worker thread, below). So a bundle read in file order costs a system call per
// piece, and one whose payloads lie in any order costs a call per payload and copies only the
// payloads. A read of a piece or more goes straight into the caller's buffer.
inline constexpr std::size_t stream_read_piece = std::size_t{1} << 20;
inline constexpr std::size_t stream_read_window = std::size_t{4} << 10;
// A stream made for another thread (share_input) reads ahead at most this far: many of them may
// run at once, each with its buffer.
inline constexpr std::size_t shared_stream_read_ahead = std::size_t{256} << 10;

struct InputStream {
    FileDescriptor file;                   // set when the stream is a file it opened
    int shared_file = -1;                  // else the descriptor of another stream's file
                                           // (share_input), which that stream keeps open
    std::span<const std::uint8_t> memory;  // the bytes, when the stream is held in memory
    std::uint64_t size = 0;                // bytes in the stream
    std::uint64_t position = 0;            // where the next read starts
    // A read went past the end or failed, and gave zero bytes instead; `error` is the errno of
    // a failed read (0 for a read past the end, or when the file was shorter than its size).
    bool failed = false;
    int error = 0;
    // The file's bytes from `buffered_from` on, as the last refill read them (`buffered` of
    // them), and how far that refill read ahead.
    std::vector<std::uint8_t> buffer;
    std::uint64_t buffered_from = 0;
    std::size_t buffered = 0;
    std::size_t window = 0;
    std::size_t read_ahead_most = stream_read_piece;  // how far a refill reads ahead at most
};

// Opens `path` for reading, without blocking (a FIFO or a device is refused at once). Returns 0,
// or the errno of what failed: EISDIR for a directory, EINVAL for anything else that is not a
// regular file.
int open_input_file(InputStream& stream, const char* path);

// A stream over bytes that the caller keeps alive as long as the stream.
InputStream input_from_memory(std::span<const std::uint8_t> bytes);

// A second stream over the bytes of `stream`, for another thread: the same memory, or the same
// open file through the same descriptor (every read is at an offset, so the streams never move
// each other and no descriptor more is needed), with the same size and a buffer of its own that
// reads ahead at most shared_stream_read_ahead; its position is 0. `stream` must outlive it.
void share_input(const InputStream& stream, InputStream& shared);

// Whether `count` bytes from `offset` lie wholly inside the stream (no 32-bit wrap-around).
bool stream_holds(const InputStream& stream, std::uint64_t offset, std::uint64_t count);

void seek_stream(InputStream& stream, std::uint64_t offset);

// Forgets a failed read, so that what follows is judged on its own reads.
void clear_failure(InputStream& stream);

// Reads `count` bytes into `destination`. Bytes that are not there (past the end, or a failed
// read) are zero, `failed` is set and the result is false.
bool read_bytes(InputStream& stream, std::uint8_t* destination, std::size_t count);

// The next `count` bytes without copying them where that can be done: a view into the stream's
// memory or its buffer, valid until the next read; else they are read into `spare` (as
// read_bytes would) and the view is of `spare`. The stream moves on by `count` either way.
std::span<const std::uint8_t> read_view(InputStream& stream, std::size_t count,
                                        std::vector<std::uint8_t>& spare);

std::uint8_t read_byte(InputStream& stream);
std::uint16_t read_be16(InputStream& stream);
std::uint32_t read_be32(InputStream& stream);

}  // namespace zel
