// The bundle format's sizes, limits and tags: every number of the format that code needs, stated
// once. Numbers in a bundle and in an assembled sound are big-endian (format/endian.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel {

// A tag: four bytes compared in their stored order, held as one big-endian number.
using Tag = std::uint32_t;

constexpr Tag tag_of(const char (&text)[5]) {
    return static_cast<Tag>(static_cast<unsigned char>(text[0])) << 24 |
           static_cast<Tag>(static_cast<unsigned char>(text[1])) << 16 |
           static_cast<Tag>(static_cast<unsigned char>(text[2])) << 8 |
           static_cast<Tag>(static_cast<unsigned char>(text[3]));
}

// The four bytes of a tag in their stored order.
constexpr std::uint8_t tag_byte(Tag tag, unsigned index) {
    return static_cast<std::uint8_t>(tag >> (24 - 8 * index));
}

// ---- The bundle file ----------------------------------------------------------------------

// File header: 4 bytes not interpreted, the directory offset, the entry count (signed; 0 or less
// is an empty directory).
inline constexpr std::uint64_t bundle_header_size = 12;
inline constexpr std::uint64_t directory_offset_field = 4;
inline constexpr std::uint64_t entry_count_field = 8;
// What the writer puts in the header's first four bytes, which the reader does not interpret.
inline constexpr Tag bundle_magic = tag_of("ZELB");

// Directory record: 8 name bytes, 4 extension bytes, the entry offset, a second number that
// the extractor does not interpret.
inline constexpr std::uint64_t directory_record_size = 20;
inline constexpr std::size_t record_name_bytes = 8;
inline constexpr std::size_t record_extension_bytes = 4;

// ---- One entry: the compressed sound ------------------------------------------------------

// "COMP", the block count (signed), two numbers the extractor does not interpret.
inline constexpr std::uint64_t sound_header_size = 16;
inline constexpr Tag comp_tag = tag_of("COMP");
// Block record: payload offset from the "COMP" tag, payload size, codec number, a fourth number
// the extractor does not interpret.
inline constexpr std::uint64_t block_record_size = 16;

inline constexpr std::size_t max_blocks = 2500;           // block records in one entry
inline constexpr std::size_t max_assembled = 30'000'000;  // bytes of one assembled sound
inline constexpr std::size_t block_size = 10'000;         // bytes a decoding codec gives at most

// ---- The assembled sound --------------------------------------------------------------------

// "yBRE", 12 bytes not interpreted, then tag chunks up to "DATA".
inline constexpr Tag sound_tag = tag_of("yBRE");
inline constexpr std::size_t sound_chunks_start = 16;

inline constexpr Tag data_tag = tag_of("DATA");  // the length e, then e bytes of samples

// "FRMT": from the byte after the tag, a length field that nothing reads, 8 bytes not
// interpreted, then bits per sample, sample rate and channels. The walk goes on
// frmt_body_size bytes after the tag, whatever the length field says.
inline constexpr Tag frmt_tag = tag_of("FRMT");
inline constexpr std::size_t frmt_bits_field = 12;
inline constexpr std::size_t frmt_rate_field = 16;
inline constexpr std::size_t frmt_channels_field = 20;
inline constexpr std::size_t frmt_body_size = 24;

// Chunks with a length n after the tag, then n bytes; the walk steps over them. "TEXT" holds a
// title, the others loop data.
inline constexpr Tag text_tag = tag_of("TEXT");
inline constexpr Tag length_chunk_tags[] = {tag_of("REGN"), tag_of("STOP"), text_tag,
                                            tag_of("JUMP")};

constexpr bool is_length_chunk(Tag tag) {
    for (const Tag known : length_chunk_tags) {
        if (tag == known) return true;
    }
    return false;
}

// The sample depth whose samples are packed two in three bytes and widened to 16 bits.
inline constexpr std::uint32_t packed_sample_bits = 12;
inline constexpr std::uint32_t max_packed_sample = (1u << packed_sample_bits) - 1;
inline constexpr std::uint32_t packed_silence = 1u << (packed_sample_bits - 1);  // widens to 0

}  // namespace zel
