// Whole extractions of bundles built from the fuzzer's bytes with the tests' bundle builder, so
// that the large cases are reached that raw bytes of a few KB cannot: records sharing entries,
// 2,500 blocks and more, blocks sharing a payload, plain payloads of up to 4 MiB, sounds at and
// past the 30,000,000-byte limit, padding that moves payloads across the file reader's 1 MiB
// pieces. Each bundle is extracted from memory and from a file of the same bytes: the status,
// the console text and every file must be the same, and every file a well-formed WAV file.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/extractor_run.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/bundle_builder.h"
#include "writer/block_encoder.h"
#include "writer/lz_encode.h"
#include "io/input_stream.h"

namespace {

using zel::test::Bytes;
using zel::test::TestBlock;
using zel::test::TestBundle;
using zel::test::TestEntry;

// What one bundle may cost: the bytes placed in it, and the bytes its extraction assembles
// (each record's entry counts again, as the extractor reads every record). The first entry is
// made whatever it costs, so that one sound at and past the 30,000,000-byte limit is still
// reached; the budget bounds what more entries and records add, which finds little new and
// decides the speed (about 100 inputs a second and more, under the sanitizers).
constexpr std::size_t placed_budget = (std::size_t{4} << 20) + (std::size_t{64} << 10);
constexpr std::size_t work_budget = std::size_t{3} << 20;

constexpr std::uint32_t codecs[] = {0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 0, 0, 7, 9, 13, 0xFFFFFFFF};
constexpr std::size_t block_counts[] = {0, 1, 2, 3, 4, 7, 16, 100};
// Counts that decode megabytes, or reach the limit of blocks: taken one time in eight.
constexpr std::size_t many_blocks[] = {1000, 2499, 2500, 2501, 3000};
constexpr std::size_t large_sizes[] = {10'000, 10'001, 16'384, 16'385, 65'536, (1 << 20) - 1,
                                       1 << 20, (1 << 20) + 1, 3'000'000, 4 << 20};

zel::BlockEncoder& encoder() {
    static auto shared = std::make_unique<zel::BlockEncoder>();
    return *shared;
}

// Bytes that vary, from a seed: runs of noise and of a repeated byte, so that matches turn up.
// Megabytes of them are made per input, so the fuzzer does not watch this loop. The bytes of a
// size are the first bytes of any larger size of the same seed.
__attribute__((no_sanitize("coverage"))) Bytes make_pattern(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15u + 1;
    for (std::size_t i = 0; i < size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const std::uint64_t word = (i / 8) % 16 < 6 ? x : 0x0707070707070707u * (i % 5);
        std::memcpy(out.data() + i, &word, std::min<std::size_t>(8, size - i));
    }
    return out;
}

// What an input made, kept for the next ones: a mutated input mostly asks again for the
// patterns and streams its parent asked for. Emptied whole when it holds more than `most` bytes.
template <typename Key>
struct MadeBefore {
    std::map<Key, Bytes> kept;
    std::size_t bytes = 0;
    std::size_t most = 0;

    const Bytes* find(const Key& key) const {
        const auto at = kept.find(key);
        return at == kept.end() ? nullptr : &at->second;
    }
    const Bytes& keep(const Key& key, Bytes made) {
        if (bytes + made.size() > most) {
            kept.clear();
            bytes = 0;
        }
        Bytes& slot = kept[key];
        bytes += made.size();
        bytes -= slot.size();
        slot = std::move(made);
        return slot;
    }
};

// The pattern of `size` bytes from `seed`, cut from the longest one made before of that seed.
Bytes pattern(std::size_t size, std::uint32_t seed) {
    static MadeBefore<std::uint32_t> patterns{.most = std::size_t{48} << 20};
    const Bytes* longest = patterns.find(seed);
    if (longest == nullptr || longest->size() < size) longest = &patterns.keep(seed, make_pattern(size, seed));
    return Bytes(longest->begin(), longest->begin() + static_cast<std::ptrdiff_t>(size));
}

// A stream for a block of `codec` holding the pattern of `size` bytes from `seed`: the writer's
// for that codec where the codec carries the bytes, else an LZ stream (which decodes to
// something else for any other codec).
const Bytes& stream_of(std::uint32_t codec, std::size_t size, std::uint32_t seed) {
    using Key = std::tuple<std::uint32_t, std::size_t, std::uint32_t>;
    static MadeBefore<Key> streams{.most = std::size_t{32} << 20};
    const Key key{codec, size, seed};
    if (const Bytes* made = streams.find(key)) return *made;
    const Bytes bytes = pattern(size, seed);
    Bytes payload;
    if (!zel::codec_can_carry(codec, bytes) ||
        zel::encode_block(codec, bytes, encoder(), payload) != zel::BlockEncoding::ok) {
        payload.clear();
        zel::lz_encode(bytes, encoder().lz, payload);
    }
    return streams.keep(key, std::move(payload));
}

// Rare choices below are the largest value of their range, as a provider out of bytes gives the
// smallest.
template <typename T, std::size_t n>
T pick(FuzzedDataProvider& data, const T (&choices)[n]) {
    return choices[data.ConsumeIntegralInRange<std::size_t>(0, n - 1)];
}

struct Budget {
    std::size_t placed = 0;
};

// A payload for a block of `codec`: the fuzzer's bytes, a stream the writer made (for its codec
// where the codec carries the bytes, else one that decodes to something else), one cut short,
// or a large run of bytes for a plain block.
Bytes make_payload(FuzzedDataProvider& data, std::uint32_t codec, Budget& budget) {
    // A large payload one time in eight: each costs megabytes to make and to read.
    const int kind = data.ConsumeIntegralInRange(0, 15);
    switch (kind < 3 ? 0 : kind < 14 ? 1 : 2) {
        case 0: return data.ConsumeBytes<std::uint8_t>(data.ConsumeIntegralInRange<std::size_t>(0, 64));
        case 1: {
            const std::size_t size = data.ConsumeIntegralInRange<std::size_t>(0, zel::block_size);
            Bytes payload = stream_of(codec, size, data.ConsumeIntegral<std::uint32_t>());
            if (data.ConsumeBool() && !payload.empty()) payload.resize(payload.size() - 1);
            return payload;
        }
        default: {
            std::size_t size = pick(data, large_sizes);
            if (budget.placed + size > placed_budget) size = 100;
            return pattern(size, data.ConsumeIntegral<std::uint32_t>());
        }
    }
}

// The sound's header as a plain first block: its tag, a FRMT chunk and a DATA length field;
// now and then with a bit flipped (`whole` false then).
Bytes make_head(FuzzedDataProvider& data, bool& whole) {
    constexpr std::uint32_t bits[] = {12, 12, 12, 16, 8, 0};
    Bytes chunks = zel::test::frmt_chunk(pick(data, bits), data.ConsumeIntegralInRange<std::uint32_t>(0, 48'000),
                                         data.ConsumeIntegralInRange<std::uint32_t>(0, 3));
    if (data.ConsumeBool()) {
        chunks = zel::test::concat({zel::test::chunk("TEXT", data.ConsumeBytes<std::uint8_t>(8)), chunks});
    }
    constexpr std::uint32_t lengths[] = {0, 3, 1000, 30'000'000, 0xFFFFFFFF};
    const std::uint32_t length = data.ConsumeBool() ? pick(data, lengths) : data.ConsumeIntegral<std::uint32_t>();
    Bytes head = zel::test::sound(zel::test::concat({chunks, zel::test::data_chunk(length, {})}));
    whole = data.ConsumeIntegralInRange(0, 7) != 7;
    if (!whole) head[data.ConsumeIntegralInRange<std::size_t>(0, head.size() - 1)] ^= 0x20;
    return head;
}

// What one block of `blocks` may add to the assembled sound.
std::size_t block_work(const std::vector<TestBlock>& blocks, const TestBlock& block) {
    if (block.codec != 0) return zel::block_size;
    const std::size_t source = block.payload_of.value_or(blocks.size());
    const std::size_t placed = source < blocks.size() ? blocks[source].payload.size() : block.payload.size();
    return std::min<std::size_t>(block.size.value_or(static_cast<std::uint32_t>(placed)), zel::max_assembled);
}

// What the blocks of mixed codecs and payloads may give before the rest are filled cheaply:
// a hundred full blocks. (The shapes that read one stream or payload go to the limits.)
constexpr std::size_t mixed_work_budget = 100 * zel::block_size;

// `count` blocks in all: each takes a payload of its own or one placed before, with codecs as
// the fuzzer says; once its bytes run out, every further block reads the first payload again,
// or, where that would give more than mixed_work_budget in all, one tiny payload placed once.
void add_blocks(FuzzedDataProvider& data, Budget& budget, std::size_t count, TestEntry& entry) {
    std::vector<std::size_t> placed;
    std::size_t work = 0;
    while (entry.blocks.size() < count) {
        TestBlock block;
        const bool over = work > mixed_work_budget;
        if (data.remaining_bytes() == 0 || over) {
            block.codec = 1;
            if (over || placed.empty() ||
                work + (count - entry.blocks.size()) * zel::block_size > mixed_work_budget) {
                block.payload = {0x01, 0x00, 0x41, 0x00, 0x00, 0x00};
                placed.assign(1, entry.blocks.size());
                entry.blocks.push_back(block);
                block.payload.clear();
            }
            block.payload_of = placed[0];
            while (entry.blocks.size() < count) entry.blocks.push_back(block);
            return;
        }
        block.codec = pick(data, codecs);
        if (!placed.empty() && data.ConsumeIntegralInRange(0, 3) != 3) {
            block.payload_of = placed[data.ConsumeIntegralInRange<std::size_t>(0, placed.size() - 1)];
        } else {
            block.payload = make_payload(data, block.codec, budget);
            budget.placed += block.payload.size();
            placed.push_back(entry.blocks.size());
        }
        entry.blocks.push_back(std::move(block));
        work += block_work(entry.blocks, entry.blocks.back());
    }
}

// A sound without a whole header is walked as tags, a message per 4 bytes: such an entry is
// kept to this many bytes, and counts this many times its bytes in the work of a bundle.
constexpr std::size_t garbage_bytes = std::size_t{4} << 20;
constexpr std::size_t garbage_weight = 16;

// An entry, or padding (bytes that no block reads, which move what follows in the file), and
// what its extraction may cost. Entries come in shapes: blocks of mixed codecs and payloads;
// plain blocks that all read one large payload (long reads, the assembled limit); blocks of one
// decoding codec that all read one stream (the block count limit; 25 MB decoded from full ones).
TestEntry make_entry(FuzzedDataProvider& data, Budget& budget, std::size_t& work) {
    TestEntry entry;
    work = 0;
    entry.name = data.ConsumeBytesAsString(data.ConsumeIntegralInRange<std::size_t>(0, 8));
    // The shapes that cost megabytes (4 to 7) are taken one time in eight each, so that most
    // inputs run fast and each large case stays in reach.
    const int kind = data.ConsumeIntegralInRange(0, 31);
    const int shape = kind < 28 ? kind % 4 : kind - 24;
    if (shape == 7) {
        std::size_t size = pick(data, large_sizes) + data.ConsumeIntegralInRange<std::size_t>(0, 4096);
        if (budget.placed + size > placed_budget) size = 7;
        budget.placed += size;
        entry.raw = Bytes(size, 0);
        return entry;
    }
    if (data.ConsumeIntegralInRange(0, 15) == 15) entry.tag = data.ConsumeBytesAsString(4);
    std::size_t count = data.ConsumeIntegralInRange(0, 7) == 7 ? pick(data, many_blocks) : pick(data, block_counts);
    if (data.ConsumeIntegralInRange(0, 15) == 15) entry.block_count = data.ConsumeIntegral<std::int32_t>();
    entry.payloads_reversed = data.ConsumeBool();
    bool whole_head = false;
    if (count > 0 && data.ConsumeIntegralInRange(0, 7) != 7) {
        TestBlock head;
        head.payload = make_head(data, whole_head);
        entry.blocks.push_back(head);
    }
    if (shape <= 3 || count < 2) {
        add_blocks(data, budget, count, entry);
    } else {
        TestBlock block;
        if (shape == 4) {
            // Read twice at least, and at most about 4 MiB in all.
            std::size_t size = pick(data, large_sizes);
            if (budget.placed + size > placed_budget) size = 1000;
            count = std::min<std::size_t>(count, std::clamp<std::size_t>((std::size_t{4} << 20) / size, 2, 16));
            block.payload = pattern(size, data.ConsumeIntegral<std::uint32_t>());
        } else if (shape == 5) {
            // Just below, at or past the assembled limit.
            constexpr std::size_t sizes[] = {1 << 20, 3'000'000, 4 << 20};
            std::size_t size = pick(data, sizes);
            if (budget.placed + size > placed_budget) size = 1000;
            count = std::min<std::size_t>(entry.blocks.size() + zel::max_assembled / size +
                                              data.ConsumeIntegralInRange<std::size_t>(0, 2),
                                          3000);
            block.payload = pattern(size, data.ConsumeIntegral<std::uint32_t>());
        } else {
            // A full block's stream one time in four (megabytes decoded); else a short one, which
            // reaches the same block counts for little.
            block.codec = pick(data, codecs);
            const std::size_t size = data.ConsumeIntegralInRange(0, 3) == 3
                                         ? zel::block_size - data.ConsumeIntegralInRange<std::size_t>(0, 2)
                                         : data.ConsumeIntegralInRange<std::size_t>(0, 64);
            block.payload = stream_of(block.codec, size, data.ConsumeIntegral<std::uint32_t>());
        }
        budget.placed += block.payload.size();
        const std::size_t first = entry.blocks.size();
        entry.blocks.push_back(block);
        block.payload.clear();
        block.payload_of = first;
        while (entry.blocks.size() < count) entry.blocks.push_back(block);
    }
    // Now and then one block whose size or offset sends its payload past the end of the file.
    if (!entry.blocks.empty() && data.ConsumeIntegralInRange(0, 7) == 7) {
        TestBlock& damaged = entry.blocks[data.ConsumeIntegralInRange<std::size_t>(0, entry.blocks.size() - 1)];
        if (data.ConsumeBool()) damaged.size = data.ConsumeIntegral<std::uint32_t>();
        else damaged.offset = data.ConsumeIntegral<std::uint32_t>();
    }
    for (const TestBlock& block : entry.blocks) work += block_work(entry.blocks, block);
    if (entry.blocks.size() > zel::max_blocks && !entry.block_count) {
        // Its table is refused as it is read: nothing is assembled.
        work = entry.blocks.size() * 16;
        return entry;
    }
    if (!whole_head) {
        // Past the assembled limit nothing is walked; below it, the sound is kept short.
        while (work <= zel::max_assembled && work > garbage_bytes && entry.blocks.size() > 1) {
            work -= block_work(entry.blocks, entry.blocks.back());
            entry.blocks.pop_back();
        }
        if (work <= zel::max_assembled) work *= garbage_weight;
    }
    work = std::min(work, garbage_weight * (zel::max_assembled + zel::block_size));
    return entry;
}

struct FileDigest {
    std::size_t size = 0;
    std::uint64_t hash = 0;
    bool operator==(const FileDigest&) const = default;
};

using Files = std::map<std::string, FileDigest>;

// The size and a hash of a file's bytes as they are made, eight at a time (files reach 40 MB);
// the same whatever pieces the bytes come in.
struct Digesting {
    FileDigest made;
    std::uint64_t h = 0x9E3779B97F4A7C15u;
    std::uint8_t pending[8] = {};
    std::size_t pending_size = 0;
};

__attribute__((no_sanitize("coverage"))) void mix(Digesting& digest, const std::uint8_t* word) {
    std::uint64_t value;
    std::memcpy(&value, word, sizeof value);
    digest.h = (digest.h ^ value) * 0x100000001B3u;
    digest.h ^= digest.h >> 29;
}

__attribute__((no_sanitize("coverage"))) void add(Digesting& digest, std::span<const std::uint8_t> piece) {
    digest.made.size += piece.size();
    std::size_t i = 0;
    while (digest.pending_size > 0 && i < piece.size()) {
        digest.pending[digest.pending_size++] = piece[i++];
        if (digest.pending_size == 8) {
            mix(digest, digest.pending);
            digest.pending_size = 0;
        }
    }
    for (; i + 8 <= piece.size(); i += 8) mix(digest, piece.data() + i);
    for (; i < piece.size(); ++i) digest.pending[digest.pending_size++] = piece[i];
}

FileDigest finish(Digesting& digest) {
    for (std::size_t i = 0; i < digest.pending_size; ++i) digest.h = (digest.h ^ digest.pending[i]) * 0x100000001B3u;
    digest.made.hash = digest.h ^ digest.made.size;
    return digest.made;
}

// Takes each file as it is made, never whole: checks it and keeps its digest. A file is checked
// whole as a WAV file up to 64 KiB, else by its header.
zel::StreamingFileWriter keeping(Files& files) {
    return [&files](const std::string& name, std::uint64_t size, const zel::FileContent& content) {
        ZEL_FUZZ_CHECK(files.count(name) == 0);
        constexpr std::size_t head_most = 64 * 1024;
        std::vector<std::uint8_t> head;
        Digesting digest;
        const int error = content([&](std::span<const std::uint8_t> piece) {
            const std::size_t taken = std::min(piece.size(), head_most - head.size());
            head.insert(head.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(taken));
            add(digest, piece);
            return 0;
        });
        ZEL_FUZZ_CHECK(error == 0);
        const FileDigest file = finish(digest);
        ZEL_FUZZ_CHECK(file.size == size);
        if (file.size == head.size()) zel::fuzz::check_wav_file(head);
        ZEL_FUZZ_CHECK(head.size() >= 44 && zel::test::le32(head, 4) == file.size - 8);
        files[name] = file;
        return 0;
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace zel;
    FuzzedDataProvider data(bytes, size);
    TestBundle bundle;
    Budget budget;
    std::vector<std::size_t> work;  // by entry
    std::size_t total_work = 0;
    const std::size_t distinct = data.ConsumeIntegralInRange<std::size_t>(1, 6);
    for (std::size_t e = 0; e < distinct && data.remaining_bytes() > 0 && total_work <= work_budget; ++e) {
        std::size_t cost = 0;
        bundle.entries.push_back(make_entry(data, budget, cost));
        work.push_back(cost);
        total_work += cost;
    }
    if (bundle.entries.empty()) return 0;
    // More records, of the entries above: the extractor reads each of its 84 again.
    // Up to past the 84 that the extractor reads, each reading its entry again: one time in four.
    constexpr std::size_t record_counts[] = {0, 1, 3, 10};
    constexpr std::size_t many_records[] = {78, 83, 84, 90};
    const std::size_t more = data.ConsumeIntegralInRange(0, 3) == 3 ? pick(data, many_records) : pick(data, record_counts);
    const std::size_t cheapest = static_cast<std::size_t>(
        std::min_element(work.begin(), work.end()) - work.begin());
    for (std::size_t r = 0; r < more; ++r) {
        std::size_t same = data.ConsumeIntegralInRange<std::size_t>(0, work.size() - 1);
        if (total_work + work[same] > work_budget) same = cheapest;
        if (total_work + work[same] > work_budget) break;
        total_work += work[same];
        TestEntry record;
        record.name = "R" + std::to_string(r);
        record.same_as = same;
        bundle.entries.push_back(record);
    }
    if (data.ConsumeIntegralInRange(0, 15) == 15) bundle.entry_count = data.ConsumeIntegral<std::int32_t>();
    if (data.ConsumeIntegralInRange(0, 31) == 31) bundle.directory_offset = data.ConsumeIntegral<std::uint32_t>();
    const Bytes built = test::build_bundle(bundle);

    Files from_memory;
    auto in_memory = [&built](const StreamingFileWriter& writer, const DiagnosticSink& sink) {
        InputStream stream = input_from_memory(built);
        return run_extraction(stream, writer, sink);
    };
    const fuzz::Run first = fuzz::run(in_memory, keeping(from_memory));
    ZEL_FUZZ_CHECK(first.status == 0 || first.status == 1);
    if (first.status == 1) {
        ZEL_FUZZ_CHECK(from_memory.empty() && first.text.kept == "ZEL music bundle truncated\n");
    }

    // The same bytes as a file, read in pieces: always when the bundle is more than a piece, so
    // that reads cross a piece's end; one time in four below, where only the file's own reads
    // differ from the memory's.
    if (built.size() <= stream_read_piece && data.ConsumeIntegralInRange(0, 3) != 3) return 0;
    const fuzz::MemoryFile file = fuzz::memory_file(built);
    Files from_file;
    auto in_file = [&file](const StreamingFileWriter& writer, const DiagnosticSink& sink) {
        return run_extraction_of_file(file.path.c_str(), writer, sink);
    };
    const fuzz::Run second = fuzz::run(in_file, keeping(from_file));
    ::close(file.fd);
    ZEL_FUZZ_CHECK(second.status == first.status && second.text == first.text);
    ZEL_FUZZ_CHECK(from_file == from_memory);
    return 0;
}
