#include "io/input_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "format/endian.h"

namespace zel {

int open_input_file(InputStream& stream, const char* path) {
    stream = InputStream{};
    return open_regular_for_reading(path, stream.file, stream.size);
}

InputStream input_from_memory(std::span<const std::uint8_t> bytes) {
    InputStream stream;
    stream.memory = bytes;
    stream.size = bytes.size();
    return stream;
}

void share_input(const InputStream& stream, InputStream& shared) {
    shared = InputStream{};
    shared.memory = stream.memory;
    shared.size = stream.size;
    shared.shared_file = stream.file ? stream.file.fd : stream.shared_file;
    shared.read_ahead_most = shared_stream_read_ahead;
}

bool stream_holds(const InputStream& stream, std::uint64_t offset, std::uint64_t count) {
    // Subtracting instead of adding keeps a huge `offset` or `count` from wrapping. With size 100
    // and offset 90, a count of 10 fits and 11 does not.
    return offset <= stream.size && count <= stream.size - offset;
}

// The offset is not checked here: past the end, the next read finds nothing available and gives
// zeros.
void seek_stream(InputStream& stream, std::uint64_t offset) { stream.position = offset; }

void clear_failure(InputStream& stream) {
    stream.failed = false;
    stream.error = 0;
}

namespace {

// The descriptor the stream's file is read through; -1 for a stream held in memory.
int file_of(const InputStream& stream) { return stream.file ? stream.file.fd : stream.shared_file; }

// Refills the buffer with the file's bytes from `offset`, inside the file, at least `need` of
// them (at most a piece) where the file has them; how many more it reads ahead is said at
// stream_read_piece. False when nothing could be read there.
bool fill_buffer(InputStream& stream, std::uint64_t offset, std::size_t need) {
    const bool reading_on = stream.buffered > 0 && offset >= stream.buffered_from &&
                            offset - stream.buffered_from <= stream.buffered;
    stream.window = reading_on ? std::min(2 * stream.window, stream.read_ahead_most) : stream_read_window;
    const std::uint64_t left = stream.size - offset;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(need, stream.window), left));
    if (stream.buffer.size() < want) stream.buffer.resize(want);
    stream.buffered_from = offset;
    stream.buffered = read_at(file_of(stream), offset, stream.buffer.data(), want, stream.error);
    return stream.buffered > 0;
}

// Copies `count` bytes of the file from `offset`, all of them inside the file's size, through
// the buffer; returns the bytes that could be read.
std::size_t copy_from_file(InputStream& stream, std::uint64_t offset, std::uint8_t* destination,
                           std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const std::uint64_t at = offset + got;
        if (at >= stream.buffered_from && at < stream.buffered_from + stream.buffered) {
            const std::size_t skip = static_cast<std::size_t>(at - stream.buffered_from);
            const std::size_t take = std::min(count - got, stream.buffered - skip);
            std::memcpy(destination + got, stream.buffer.data() + skip, take);
            got += take;
        } else if (count - got >= stream_read_piece) {
            // A long read goes straight to its destination.
            got += read_at(file_of(stream), at, destination + got, count - got, stream.error);
            if (got < count) break;
        } else if (!fill_buffer(stream, at, count - got)) {
            break;
        }
    }
    return got;
}

// How many of `count` bytes from the current position lie inside the stream.
std::size_t available_bytes(const InputStream& stream, std::size_t count) {
    // The position can lie past the end after a seek or a failed read, and the subtraction below
    // would then wrap.
    if (stream.position >= stream.size) return 0;
    const std::uint64_t left = stream.size - stream.position;
    return left < count ? static_cast<std::size_t>(left) : count;
}

}  // namespace

bool read_bytes(InputStream& stream, std::uint8_t* destination, std::size_t count) {
    if (count == 0) return true;
    const std::size_t available = available_bytes(stream, count);
    std::size_t got = 0;
    if (available > 0) {
        if (file_of(stream) >= 0) {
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
    stream.position += count;
    return got == count;
}

std::span<const std::uint8_t> read_view(InputStream& stream, std::size_t count,
                                        std::vector<std::uint8_t>& spare) {
    if (count == 0) return {};
    if (available_bytes(stream, count) == count) {
        const std::uint64_t at = stream.position;
        if (file_of(stream) < 0) {
            stream.position += count;
            return stream.memory.subspan(static_cast<std::size_t>(at), count);
        }
        const bool inside = at >= stream.buffered_from && count <= stream.buffered &&
                            at - stream.buffered_from <= stream.buffered - count;
        if (inside || (count <= stream_read_piece / 2 && fill_buffer(stream, at, count) &&
                       count <= stream.buffered)) {
            stream.position += count;
            return std::span<const std::uint8_t>(stream.buffer)
                .subspan(static_cast<std::size_t>(at - stream.buffered_from), count);
        }
    }
    spare.resize(count);
    read_bytes(stream, spare.data(), count);
    return spare;
}

std::uint8_t read_byte(InputStream& stream) {
    std::uint8_t byte = 0;
    read_bytes(stream, &byte, 1);
    return byte;
}

std::uint16_t read_be16(InputStream& stream) {
    std::uint8_t bytes[2];
    read_bytes(stream, bytes, 2);
    // A missing byte reads as zero: if only 0x12 is left, the result is 0x1200 and `failed` is
    // set. Callers must check the flag, as the value alone does not show it.
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

std::uint32_t read_be32(InputStream& stream) {
    std::uint8_t bytes[4];
    read_bytes(stream, bytes, 4);
    return load_be32(bytes);
}

}  // namespace zel
