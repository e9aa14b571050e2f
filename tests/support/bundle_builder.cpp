/*
 * Builds sound bundles in memory, byte by byte, and runs the extraction on them without touching
 * the disk. The chunk helpers nest into sounds, sounds become the payloads of blocks, and
 * build_bundle lays out the entries behind a 12-byte header with the directory last. Optional
 * fields replace the computed counts, sizes and offsets in what is written, while the layout
 * itself stays the same, so a test can damage one field at a time. All 32-bit numbers are stored
 * with the highest byte first.
 */
#include "output/console.h"
#include "tests/support/bundle_builder.h"

#include <algorithm>
#include <cassert>

#include "tests/support/extractor_run.h"

namespace zel::test {

// Appends, so 0x1234 becomes 00 00 12 34 at the end of `out`.
void put_be32(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

namespace {

// Overwrites four bytes that must already exist, for fields whose values are known only after
// later parts have been placed.
void set_be32(Bytes& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value >> 24);
    out[at + 1] = static_cast<std::uint8_t>(value >> 16);
    out[at + 2] = static_cast<std::uint8_t>(value >> 8);
    out[at + 3] = static_cast<std::uint8_t>(value);
}

// Writes exactly `width` bytes: with width 4, "AB" becomes 41 42 00 00, and a longer text is cut
// after four characters.
void put_padded(Bytes& out, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
}

std::uint32_t size32(std::size_t size) { return static_cast<std::uint32_t>(size); }

}  // namespace

namespace {

// The bytes build_bundle makes, so that they are held at once (bundles reach tens of MB) and
// the buffer ends where the bundle does.
std::size_t bundle_size(const TestBundle& bundle) {
    // The header takes 12 bytes and each directory record 20: name 8, extension 4 and two numbers
    // of 4. An entry with `same_as` adds nothing beyond its record.
    std::size_t size = 12 + 20 * bundle.entries.size();
    for (const TestEntry& entry : bundle.entries) {
        if (entry.same_as) continue;
        if (entry.raw) {
            size += entry.raw->size();
            continue;
        }
        // Tag, block count and two numbers make 16 bytes, and so do the four numbers of each block
        // record.
        size += 16 + 16 * entry.blocks.size();
        for (const TestBlock& block : entry.blocks) {
            if (!block.payload_of) size += block.payload.size();
        }
    }
    return size;
}

}  // namespace

Bytes build_bundle(const TestBundle& bundle) {
    Bytes out(12, 0);
    out.reserve(bundle_size(bundle));
    std::vector<std::uint32_t> entry_offsets;
    for (const TestEntry& entry : bundle.entries) {
        const std::uint32_t at = size32(out.size());
        if (entry.same_as) {
            // value_or evaluates its argument even when `offset` is set, so `same_as` must name an
            // earlier entry, or at() throws. An offset overridden there is passed on to this
            // entry.
            entry_offsets.push_back(entry.offset.value_or(entry_offsets.at(*entry.same_as)));
            continue;
        }
        // An overridden offset changes only the directory record; the entry's bytes still go at
        // `at`.
        entry_offsets.push_back(entry.offset.value_or(at));
        if (entry.raw) {
            out.insert(out.end(), entry.raw->begin(), entry.raw->end());
            continue;
        }
        put_padded(out, entry.tag, 4);
        put_be32(out, static_cast<std::uint32_t>(
                          entry.block_count.value_or(static_cast<std::int32_t>(entry.blocks.size()))));
        put_be32(out, entry.numbers[0]);
        put_be32(out, entry.numbers[1]);
        const std::size_t records = out.size();
        // Room for the block records is kept as zeros, because their offsets are known only when
        // the payloads behind them are placed.
        out.resize(out.size() + 16 * entry.blocks.size(), 0);

        std::vector<std::size_t> order(entry.blocks.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Only the payloads change places: three blocks are stored as 2, 1, 0 while their records
        // stay in the order 0, 1, 2.
        if (entry.payloads_reversed) std::reverse(order.begin(), order.end());
        std::vector<std::uint32_t> placed(entry.blocks.size());
        for (std::size_t i : order) {
            if (entry.blocks[i].payload_of) continue;
            // Offsets count from the start of the entry. With two blocks, the first payload placed
            // is at 16 + 2 * 16 = 48; if it has 5 bytes, the next is at 53.
            placed[i] = size32(out.size()) - at;
            out.insert(out.end(), entry.blocks[i].payload.begin(), entry.blocks[i].payload.end());
        }
        for (std::size_t i = 0; i < entry.blocks.size(); ++i) {
            const TestBlock& block = entry.blocks[i];
            // A block that shares takes offset and size from the block it names. That one must
            // have a payload of its own, since `placed` stays 0 for a block that shares.
            const std::size_t source = block.payload_of.value_or(i);
            const std::size_t record = records + 16 * i;
            set_be32(out, record, block.offset.value_or(placed[source]));
            set_be32(out, record + 4,
                     block.size.value_or(size32(entry.blocks[source].payload.size())));
            set_be32(out, record + 8, block.codec);
            set_be32(out, record + 12, block.fourth);
        }
    }

    const std::uint32_t directory = size32(out.size());
    for (std::size_t i = 0; i < bundle.entries.size(); ++i) {
        put_padded(out, bundle.entries[i].name, 8);
        put_padded(out, bundle.entries[i].extension, 4);
        put_be32(out, entry_offsets[i]);
        put_be32(out, bundle.entries[i].second);
    }
    // The header comes last because the directory's place depends on the size of all entries
    // before it.
    set_be32(out, 0, bundle.first_word);
    set_be32(out, 4, bundle.directory_offset.value_or(directory));
    set_be32(out, 8, static_cast<std::uint32_t>(bundle.entry_count.value_or(
                         static_cast<std::int32_t>(bundle.entries.size()))));
    // Checks that bundle_size agrees with the bytes written above. A change to the layout has to
    // be made in both.
    assert(out.size() == out.capacity());
    return out;
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The same size and seed give the same bytes each time. They come from bits 16 to 23, as the low
// bits of such a generator repeat after short periods.
Bytes noise(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    for (std::uint8_t& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

// The tag and twelve zero bytes make a 16-byte header, and the chunks follow directly.
Bytes sound(const Bytes& chunks) {
    Bytes out = bytes_of("yBRE");
    out.resize(16, 0);
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

// `length_field` is written as given, whatever the body's real size, which is 20 bytes here: 8
// zeros and three numbers.
Bytes frmt_chunk(std::uint32_t bits, std::uint32_t rate, std::uint32_t channels,
                 std::uint32_t length_field) {
    Bytes out = bytes_of("FRMT");
    put_be32(out, length_field);
    out.resize(out.size() + 8, 0);
    put_be32(out, bits);
    put_be32(out, rate);
    put_be32(out, channels);
    return out;
}

// The length is the caller's and may disagree with the samples, which makes a truncated or
// overlong chunk possible.
Bytes data_chunk(std::uint32_t length_field, const Bytes& samples) {
    Bytes out = bytes_of("DATA");
    put_be32(out, length_field);
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

Bytes data_chunk(const Bytes& samples) { return data_chunk(size32(samples.size()), samples); }

Bytes chunk(const std::string& tag, const Bytes& body) {
    Bytes out;
    put_padded(out, tag, 4);
    put_be32(out, size32(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Comes to 52 bytes plus the samples: 16 for the header, 28 for FRMT and 8 before the data, so 3
// samples give 55.
Bytes sound_12bit(std::uint32_t rate, std::uint32_t channels, const Bytes& samples) {
    return sound(concat({frmt_chunk(12, rate, channels), data_chunk(samples)}));
}

// The entry's bytes are stored once, with `count` directory records pointing at them. A count
// below 1 still gives one.
Bytes shared_entry_bundle(const TestEntry& entry, int count) {
    TestBundle bundle;
    bundle.entries.push_back(entry);
    TestEntry same;
    same.same_as = 0;
    for (int i = 1; i < count; ++i) bundle.entries.push_back(same);
    return build_bundle(bundle);
}

// Makes the head block and then `blocks` blocks that all use one stored payload, so the decoded
// size can grow while the bundle gains 16 bytes a block. With 0 the payload block is still there,
// as with 1.
TestEntry shared_payload_entry(const Bytes& head, std::uint32_t codec, const Bytes& payload,
                               std::size_t blocks) {
    TestEntry entry;
    TestBlock block;
    block.payload = head;
    entry.blocks.push_back(block);
    block.codec = codec;
    block.payload = payload;
    entry.blocks.push_back(block);
    block.payload.clear();
    // Index 1 is the block that holds the payload; index 0 is the head.
    block.payload_of = 1;
    for (std::size_t i = 1; i < blocks; ++i) entry.blocks.push_back(block);
    return entry;
}

// Takes the sounds in turn: two sounds and a count of 5 give 0, 1, 0, 1, 0. `sounds` must not be
// empty unless `count` is 0, because of the modulo.
Bytes plain_bundle(const std::vector<Bytes>& sounds, int count) {
    TestBundle bundle;
    for (int i = 0; i < count; ++i) {
        TestEntry entry;
        entry.blocks.push_back({0, sounds[static_cast<std::size_t>(i) % sounds.size()], {}, {}, {}});
        bundle.entries.push_back(entry);
    }
    return build_bundle(bundle);
}

// The writer keeps a reference, so `files` must outlive it. A name written twice keeps only its
// latest bytes, and the result 0 reports success.
FileWriter memory_writer(std::map<std::string, Bytes>& files) {
    return [&files](const std::string& name, FilePieces pieces) {
        Bytes& file = files[name];
        file.clear();
        for (std::span<const std::uint8_t> piece : pieces) file.insert(file.end(), piece.begin(), piece.end());
        return 0;
    };
}

Outcome extract_in_memory(const Bytes& bundle) {
    Outcome outcome;
    InputStream stream = input_from_memory(bundle);
    Console console;
    outcome.status = run_extraction(stream, memory_writer(outcome.files), console_sink(console));
    // The text is taken over after the run, when the sink has collected it; the files went into
    // `outcome` directly.
    outcome.text = console.text;
    return outcome;
}

}  // namespace zel::test
