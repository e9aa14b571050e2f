/*
 * Walks the chunks of a WAV file through a caller's read function, to find the sample data, to
 * check that chunks lie within the file, and to look for a software mark in its INFO list. No
 * state is kept between calls: two of the walks start after the 12-byte file header, and
 * strict_wav_marked starts where its caller says. Bounds are tested before each read, and each
 * step adds at least the 8 header bytes, so the walks end.
 */
#include "writer/wav_input.h"

#include <cstring>

#include "format/endian.h"
#include "format/format.h"
#include "format/wav_format.h"

namespace zel {

namespace {

// Whether `count` bytes at `offset` lie in a file of `size` bytes.
bool holds(std::uint64_t size, std::uint64_t offset, std::uint64_t count) {
    // Written as a subtraction because offset + count could wrap. With size 100, offset 96 and
    // count 8, only 4 bytes remain and the answer is false.
    return offset <= size && count <= size - offset;
}

// The next chunk after the one at `position` of `size` bytes: chunks are padded to an even length.
std::uint64_t after_chunk(std::uint64_t position, std::uint32_t size) {
    // Widened to 64 bits so that a size near the 32-bit limit does not wrap. A chunk at 12 with
    // size 5 is followed by one at 12 + 8 + 5 + 1 = 26.
    return position + 8 + std::uint64_t{size} + (size & 1);
}

}  // namespace

// The first data chunk wins. Its length is given as stored, not checked against the file size, and
// both outputs are untouched on false.
bool find_wav_data(std::uint64_t file_size, const ChunkReader& read, std::uint64_t& body,
                   std::uint32_t& length) {
    std::uint8_t header[12];
    if (!holds(file_size, 0, sizeof header) || !read(0, header) || load_be32(header) != riff_tag ||
        load_be32(header + 8) != wave_tag) {
        return false;
    }
    std::uint64_t position = sizeof header;
    while (holds(file_size, position, 8)) {
        std::uint8_t chunk[8];
        if (!read(position, chunk)) return false;
        const std::uint32_t size = load_le32(chunk + 4);
        if (load_be32(chunk) == wav_data_tag) {
            body = position + 8;
            length = size;
            return true;
        }
        position = after_chunk(position, size);
    }
    return false;
}

// A file too short for the header, or with other tags, gives true: there are no chunks here to
// judge.
bool wav_chunks_in_file(std::uint64_t file_size, const ChunkReader& read) {
    std::uint8_t header[12];
    // RF64 has the chunks of RIFF, its data chunk's length (0xFFFFFFFF) in a "ds64" chunk.
    if (!holds(file_size, 0, sizeof header) || !read(0, header) ||
        (load_be32(header) != riff_tag && load_be32(header) != tag_of("RF64")) || load_be32(header + 8) != wave_tag) {
        return true;
    }
    for (std::uint64_t position = sizeof header; holds(file_size, position, 8);) {
        std::uint8_t chunk[8];
        if (!read(position, chunk)) return false;
        const std::uint32_t size = load_le32(chunk + 4);
        // A data chunk may claim more than the file holds; the step past it then ends the walk.
        if (!holds(file_size, position + 8, size) && load_be32(chunk) != wav_data_tag) return false;
        // A list's items lie within it.
        if (load_be32(chunk) == wav_list_tag && size >= 4) {
            const std::uint64_t end = position + 8 + size;
            // (Bytes too few for an item's header end it, as ffmpeg's "INFOISFT" does.)
            for (std::uint64_t at = position + 12; at + 8 <= end;) {
                std::uint8_t item[8];
                if (!read(at, item)) return false;
                const std::uint32_t length = load_le32(item + 4);
                // The loop condition keeps end - at - 8 from going below zero. The pad byte is not
                // counted, so an odd last item may end exactly at the list's end.
                if (length > end - at - 8) return false;
                at = after_chunk(at, length);
            }
        }
        position = after_chunk(position, size);
    }
    return true;
}

// `position` must be at the start of a chunk. Twelve bytes are read to take in the list type,
// which belongs to the chunk only when its size is at least 4.
bool strict_wav_marked(std::uint64_t file_size, const ChunkReader& read, std::uint64_t position) {
    while (holds(file_size, position, 12)) {
        std::uint8_t chunk[12];
        if (!read(position, chunk)) return false;
        const std::uint32_t size = load_le32(chunk + 4);
        if (load_be32(chunk) == wav_list_tag && load_be32(chunk + 8) == wav_info_tag && size >= 4) {
            const std::uint64_t end = position + 8 + size;
            // The list's own size has not been checked against the file here, so each item header
            // is.
            for (std::uint64_t at = position + 12; at + 8 <= end && holds(file_size, at, 8);) {
                std::uint8_t item[8 + wav_software_size];
                if (!read(at, std::span<std::uint8_t>(item, 8))) return false;
                const std::uint32_t length = load_le32(item + 4);
                // The length must match before the body is read, which keeps that read inside
                // `item`.
                if (load_be32(item) == wav_software_tag && length == wav_software_size &&
                    holds(file_size, at + 8, length) &&
                    read(at + 8, std::span<std::uint8_t>(item + 8, length)) &&
                    std::memcmp(item + 8, wav_strict_software, wav_software_size) == 0) {
                    return true;
                }
                at = after_chunk(at, length);
            }
        }
        position = after_chunk(position, size);
    }
    return false;
}

}  // namespace zel
