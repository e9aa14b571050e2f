// Bundles for tests, stated as data: plain records in, bundle bytes out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "output/file_writer.h"

namespace zel::test {

using Bytes = std::vector<std::uint8_t>;

struct TestBlock {
    std::uint32_t codec = 0;
    Bytes payload;
    std::optional<std::uint32_t> offset;  // from the entry offset; default: where it is placed
    std::optional<std::uint32_t> size;    // default: the payload's size
    std::uint32_t fourth = 0;              // the record's fourth number, not interpreted
    // The payload of the earlier block of this index, read again: `payload` is not placed.
    std::optional<std::size_t> payload_of = std::nullopt;
};

struct TestEntry {
    std::string name = "SONG";            // up to 8 bytes, zero bytes allowed; padded with zeros
    std::string extension = "ZEL";        // up to 4 bytes, likewise
    std::string tag = "COMP";
    std::vector<TestBlock> blocks;
    std::optional<std::int32_t> block_count;  // default: the number of blocks
    std::optional<std::uint32_t> offset;      // default: where the entry is placed
    bool payloads_reversed = false;           // place the payloads in the file last block first
    std::optional<Bytes> raw;                 // bytes placed at the entry offset instead of all above
    std::uint32_t numbers[2] = {0, 0};        // the header's two numbers, not interpreted
    std::uint32_t second = 0;                 // the directory record's second number
    // A record of the earlier entry of this index: nothing is placed, the offset is that entry's.
    std::optional<std::size_t> same_as = std::nullopt;
};

struct TestBundle {
    std::vector<TestEntry> entries;
    std::optional<std::int32_t> entry_count;        // default: the number of entries
    std::optional<std::uint32_t> directory_offset;  // default: after the entries
    std::uint32_t first_word = 0;                   // the header's first four bytes
};

// The file header, then each entry (header, block records, payloads), then the directory.
Bytes build_bundle(const TestBundle& bundle);

// An assembled sound: "yBRE", 12 zero bytes, then `chunks` as given.
Bytes sound(const Bytes& chunks);

// Tag chunks, big-endian as the format has them.
Bytes frmt_chunk(std::uint32_t bits, std::uint32_t rate, std::uint32_t channels,
                 std::uint32_t length_field = 20);
Bytes data_chunk(const Bytes& samples);
Bytes data_chunk(std::uint32_t length_field, const Bytes& samples);
Bytes chunk(const std::string& tag, const Bytes& body);  // tag, length, body

// A whole 12-bit sound: FRMT then DATA.
Bytes sound_12bit(std::uint32_t rate, std::uint32_t channels, const Bytes& samples);

Bytes bytes_of(const std::string& text);
Bytes concat(std::initializer_list<Bytes> parts);
// `size` bytes of noise, the same for the same `seed`.
Bytes noise(std::size_t size, std::uint32_t seed);
void put_be32(Bytes& out, std::uint32_t value);

// `count` directory records that all name one entry, placed once.
Bytes shared_entry_bundle(const TestEntry& entry, int count);

// An entry of a plain block holding `head` (a sound up to its sample data), then `blocks`
// blocks of `codec` that all read one placed `payload`.
TestEntry shared_payload_entry(const Bytes& head, std::uint32_t codec, const Bytes& payload,
                               std::size_t blocks);

// A bundle of `count` entries, entry i a single codec 0 block holding `sounds[i % size]`.
Bytes plain_bundle(const std::vector<Bytes>& sounds, int count);

// A writer that keeps each file in `files`, by name, instead of writing it.
FileWriter memory_writer(std::map<std::string, Bytes>& files);

// What the extractor does with a bundle held in memory: its exit status, its console text and
// the files it would write.
struct Outcome {
    int status = 0;
    std::string text;
    std::map<std::string, Bytes> files;
};
Outcome extract_in_memory(const Bytes& bundle);

}  // namespace zel::test
