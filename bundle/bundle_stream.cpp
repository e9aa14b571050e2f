/*
 * Reads a bundle front to back or by seeking, from an open file or from bytes already in memory,
 * behind one set of calls. Reads start at the stream's position and move it on; small file reads
 * go through a buffer holding one piece of the file, while long ones bypass it. A read past the
 * end does not stop the caller: missing bytes come back as zeros and `failed` stays set, so a run
 * of reads can be checked once at its end.
 */
#include "bundle/bundle_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zel {

// On failure the stream is left without a file and `error` holds the system's message. The size is
// taken once, here, and bounds every later read.
bool open_bundle_file(BundleStream& stream, const char* path, std::string& error) {
    stream = BundleStream{};
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    stream.file.reset(file);
    struct stat status {};
    if (::fstat(::fileno(file), &status) != 0) {
        // The message is taken before the file is closed, since closing may change errno.
        error = std::strerror(errno);
        stream.file.reset();
        return false;
    }
    // fopen can open a directory for reading, so only this check turns it away.
    if (!S_ISREG(status.st_mode)) {
        error = std::strerror(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
        stream.file.reset();
        return false;
    }
    stream.size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

// The bytes are not copied: they must outlive the stream and the views read from it.
BundleStream bundle_from_memory(std::span<const std::uint8_t> bytes) {
    BundleStream stream;
    stream.memory = bytes;
    stream.size = bytes.size();
    return stream;
}

bool bundle_holds(const BundleStream& stream, std::uint64_t offset, std::uint64_t count) {
    // Subtracting, rather than adding offset and count, keeps huge values from wrapping. With size
    // 100, offset 90 holds 10 bytes but not 11.
    return offset <= stream.size && count <= stream.size - offset;
}

// Not checked: beyond the end, the next non-empty read gives zeros and sets `failed`.
void seek_bundle(BundleStream& stream, std::uint64_t offset) { stream.position = offset; }

namespace {

// Reads what it can of `count` bytes at `offset` of the file into `destination`, retrying short
// reads; returns the bytes read, fewer at the end of the file or on an error.
std::size_t read_file_at(std::FILE* file, std::uint64_t offset, std::uint8_t* destination,
                         std::size_t count) {
    const int fd = ::fileno(file);
    std::size_t got = 0;
    while (got < count) {
        // pread leaves the file's own position alone, so the offset is worked out afresh for each
        // retry.
        const ssize_t n = ::pread(fd, destination + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Makes the buffer hold the piece of the file that starts at `offset`. False when nothing could
// be read there.
bool fill_buffer(BundleStream& stream, std::uint64_t offset) {
    stream.buffer.resize(bundle_read_piece);
    // Needs an offset no greater than the size, or this would wrap.
    const std::uint64_t left = stream.size - offset;
    const std::size_t want = left < bundle_read_piece ? static_cast<std::size_t>(left) : bundle_read_piece;
    stream.buffered_from = offset;
    // A failed read leaves `buffered` at 0, so old contents can't be taken for this offset.
    stream.buffered = read_file_at(stream.file.get(), offset, stream.buffer.data(), want);
    return stream.buffered > 0;
}

// Copies `count` bytes of the file from `offset`, all of them inside the file's size, through
// the buffer; returns the bytes that could be read.
std::size_t copy_from_file(BundleStream& stream, std::uint64_t offset, std::uint8_t* destination,
                           std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const std::uint64_t at = offset + got;
        // Buffered bytes are used up first: with 50 bytes buffered from 100, a read of 40 at 130
        // takes 20 here, then goes on at 150.
        if (at >= stream.buffered_from && at < stream.buffered_from + stream.buffered) {
            const std::size_t skip = static_cast<std::size_t>(at - stream.buffered_from);
            const std::size_t take = std::min(count - got, stream.buffered - skip);
            std::memcpy(destination + got, stream.buffer.data() + skip, take);
            got += take;
        } else if (count - got >= bundle_read_piece) {
            // A long read goes straight to its destination.
            const std::size_t n = read_file_at(stream.file.get(), at, destination + got, count - got);
            got += n;
            // Still short means the end of the file or an error, so trying again could loop
            // forever.
            if (got < count) break;
        } else if (!fill_buffer(stream, at)) {
            break;
        }
    }
    return got;
}

// How many of `count` bytes from the current position lie inside the bundle.
std::size_t available_bytes(const BundleStream& stream, std::size_t count) {
    if (stream.position >= stream.size) return 0;
    const std::uint64_t left = stream.size - stream.position;
    return left < count ? static_cast<std::size_t>(left) : count;
}

}  // namespace

bool read_bytes(BundleStream& stream, std::uint8_t* destination, std::size_t count) {
    if (count == 0) return true;
    const std::size_t available = available_bytes(stream, count);
    std::size_t got = 0;
    if (available > 0) {
        if (stream.file) {
            got = copy_from_file(stream, stream.position, destination, available);
        } else {
            std::memcpy(destination, stream.memory.data() + stream.position, available);
            got = available;
        }
    }
    if (got < count) {
        std::memset(destination + got, 0, count - got);
        stream.failed = true;
    }
    // Moves on by the full count even after a short read, so later fields keep their offsets.
    stream.position += count;
    return got == count;
}

// The view points into the memory, the buffer or `spare`, whichever serves without a needless
// copy. One into the buffer holds only until a later read refills it, one into `spare` until that
// changes.
std::span<const std::uint8_t> read_view(BundleStream& stream, std::size_t count,
                                        std::vector<std::uint8_t>& spare) {
    if (count == 0) return {};
    if (available_bytes(stream, count) == count) {
        const std::uint64_t at = stream.position;
        if (!stream.file) {
            stream.position += count;
            return stream.memory.subspan(static_cast<std::size_t>(at), count);
        }
        const bool inside = at >= stream.buffered_from && count <= stream.buffered &&
                            at - stream.buffered_from <= stream.buffered - count;
        // A refill starts at the position itself, so a request straddling the buffer's end becomes
        // one contiguous run; it rereads less than half a piece.
        if (inside || (count <= bundle_read_piece / 2 && fill_buffer(stream, at) &&
                       count <= stream.buffered)) {
            stream.position += count;
            return std::span<const std::uint8_t>(stream.buffer)
                .subspan(static_cast<std::size_t>(at - stream.buffered_from), count);
        }
    }
    spare.resize(count);
    // Larger requests and those running past the end land here, where read_bytes supplies the
    // zeros and sets `failed`.
    read_bytes(stream, spare.data(), count);
    return spare;
}

// A zero may be a real byte or a failed read; only `failed` tells them apart.
std::uint8_t read_byte(BundleStream& stream) {
    std::uint8_t byte = 0;
    read_bytes(stream, &byte, 1);
    return byte;
}

std::uint16_t read_be16(BundleStream& stream) {
    std::uint8_t bytes[2];
    read_bytes(stream, bytes, 2);
    // If 0x12 is the last byte left, the result is 0x1200.
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

std::uint32_t read_be32(BundleStream& stream) {
    std::uint8_t bytes[4];
    read_bytes(stream, bytes, 4);
    // Widened before shifting, as a first byte of 0x80 or more would not fit a signed int.
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

}  // namespace zel
