#include "bundle/bundle_stream.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace zel {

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
        error = std::strerror(errno);
        stream.file.reset();
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = std::strerror(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
        stream.file.reset();
        return false;
    }
    stream.size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

BundleStream bundle_from_memory(std::span<const std::uint8_t> bytes) {
    BundleStream stream;
    stream.memory = bytes;
    stream.size = bytes.size();
    return stream;
}

bool bundle_holds(const BundleStream& stream, std::uint64_t offset, std::uint64_t count) {
    return offset <= stream.size && count <= stream.size - offset;
}

void seek_bundle(BundleStream& stream, std::uint64_t offset) { stream.position = offset; }

bool read_bytes(BundleStream& stream, std::uint8_t* destination, std::size_t count) {
    if (count == 0) return true;
    std::size_t available = 0;
    if (stream.position < stream.size) {
        const std::uint64_t left = stream.size - stream.position;
        available = left < count ? static_cast<std::size_t>(left) : count;
    }
    std::size_t got = 0;
    if (available > 0) {
        if (stream.file) {
            std::FILE* file = stream.file.get();
            bool placed = stream.file_position == stream.position;
            if (!placed) placed = ::fseeko(file, static_cast<off_t>(stream.position), SEEK_SET) == 0;
            if (placed) got = std::fread(destination, 1, available, file);
            // After a short read the file's position is unknown: seek next time.
            stream.file_position = got == available ? stream.position + got : ~std::uint64_t{0};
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

std::uint8_t read_byte(BundleStream& stream) {
    std::uint8_t byte = 0;
    read_bytes(stream, &byte, 1);
    return byte;
}

std::uint16_t read_be16(BundleStream& stream) {
    std::uint8_t bytes[2];
    read_bytes(stream, bytes, 2);
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

std::uint32_t read_be32(BundleStream& stream) {
    std::uint8_t bytes[4];
    read_bytes(stream, bytes, 4);
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

}  // namespace zel
