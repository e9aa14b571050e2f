// The bundle stream over a file, read in pieces through one buffer, against the same bytes held
// in memory: every read must give the same bytes, the same `failed` and the same position.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bundle/directory.h"
#include "bundle/extract.h"
#include "tests/support/extractor_run.h"
#include "io/input_stream.h"
#include "output/console.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/run_program.h"
#include "writer/block_encoder.h"

namespace zel {
namespace {

using test::Bytes;

constexpr std::uint64_t piece = stream_read_piece;

// Bytes that differ from piece to piece and from their neighbours, so that a read from the
// wrong place or piece shows.
Bytes varied_bytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// A bundle file of `bytes` in a folder of its own, open as a file stream, and a memory stream
// over the same bytes.
class FileAndMemory : public ::testing::Test {
protected:
    void open(Bytes bytes) {
        bytes_ = std::move(bytes);
        folder_ = test::make_temporary_directory();
        path_ = folder_ + "/zelmusic.bun";
        test::write_file(path_, bytes_);
        ASSERT_EQ(open_input_file(file_, path_.c_str()), 0);
        ASSERT_EQ(file_.size, bytes_.size());
        memory_ = input_from_memory(bytes_);
    }
    void TearDown() override {
        file_ = InputStream{};
        if (!folder_.empty()) test::remove_tree(folder_);
    }

    // What the bundle holds at [at, at + count): its bytes, zero past its end.
    Bytes expected(std::uint64_t at, std::size_t count) const {
        Bytes out(count, 0);
        if (at < bytes_.size()) {
            const std::size_t there = std::min<std::size_t>(count, static_cast<std::size_t>(bytes_.size() - at));
            if (there > 0) std::memcpy(out.data(), bytes_.data() + at, there);
        }
        return out;
    }

    // read_bytes at `at` on both streams: both must give the bundle's bytes.
    void check_read(std::uint64_t at, std::size_t count) {
        SCOPED_TRACE("read of " + std::to_string(count) + " at " + std::to_string(at));
        const bool inside = at <= bytes_.size() && count <= bytes_.size() - at;
        for (InputStream* stream : {&file_, &memory_}) {
            stream->failed = false;
            seek_stream(*stream, at);
            Bytes got(count, 0xEE);
            EXPECT_EQ(read_bytes(*stream, got.data(), count), inside);
            EXPECT_EQ(got, expected(at, count));
            EXPECT_EQ(stream->failed, !inside);
            EXPECT_EQ(stream->position, at + count);
        }
    }

    // read_view at `at` on the file stream: the bundle's bytes, from wherever they are viewed.
    std::span<const std::uint8_t> check_view(std::uint64_t at, std::size_t count) {
        SCOPED_TRACE("view of " + std::to_string(count) + " at " + std::to_string(at));
        file_.failed = false;
        seek_stream(file_, at);
        const std::span<const std::uint8_t> view = read_view(file_, count, spare_);
        EXPECT_EQ(Bytes(view.begin(), view.end()), expected(at, count));
        EXPECT_EQ(file_.position, at + count);
        EXPECT_EQ(file_.failed, !(at <= bytes_.size() && count <= bytes_.size() - at));
        return view;
    }

    bool in_buffer(std::span<const std::uint8_t> view) const {
        const std::uint8_t* begin = file_.buffer.data();
        return !view.empty() && view.data() >= begin && view.data() + view.size() <= begin + file_.buffered;
    }
    bool in_spare(std::span<const std::uint8_t> view) const { return view.data() == spare_.data(); }

    Bytes bytes_;
    std::string folder_;
    std::string path_;
    InputStream file_;
    InputStream memory_;
    std::vector<std::uint8_t> spare_;
};

constexpr std::size_t bundle_bytes = 3 * piece + 1234;

TEST_F(FileAndMemory, ByteRunsAcrossAndAlongPieces) {
    open(varied_bytes(bundle_bytes, 1));
    struct Case {
        std::uint64_t at;
        std::size_t count;
    };
    const Case cases[] = {
        {0, 1}, {piece - 1, 1}, {piece - 1, 2}, {piece - 5, 10}, {piece, 1},
        {0, piece}, {1, piece}, {piece - 1, piece}, {piece, piece}, {7, piece - 1},
        {piece - 3, piece + 6}, {100, 2 * piece + 17},  // straight into the caller, then a tail
        {0, bundle_bytes}, {piece / 2, piece / 2 + 1},
        {2 * piece + 999, piece + 235},                  // up to the last byte exactly
    };
    for (const Case& c : cases) check_read(c.at, c.count);
    // Backwards and forwards, each read from a piece other than the one buffered.
    for (const Case& c : {Case{3 * piece + 5, 20}, Case{piece - 2, 4}, Case{2 * piece - 1, 3},
                          Case{10, 3}, Case{3 * piece - 2, 8}, Case{piece + 1, 2 * piece}}) {
        check_read(c.at, c.count);
    }
}

TEST_F(FileAndMemory, NumbersAcrossAPieceBoundary) {
    open(varied_bytes(bundle_bytes, 2));
    for (std::uint64_t boundary : {piece, 2 * piece, 3 * piece}) {
        for (std::uint64_t back = 0; back <= 4; ++back) {
            const std::uint64_t at = boundary - back;
            SCOPED_TRACE(at);
            const auto be = [&](std::size_t n) {
                std::uint32_t value = 0;
                for (std::size_t i = 0; i < n; ++i) value = value << 8 | bytes_[static_cast<std::size_t>(at + i)];
                return value;
            };
            // Each number read right after a seek away and back, so that the buffer holds the
            // piece before the boundary.
            seek_stream(file_, at - 100);
            read_byte(file_);
            seek_stream(file_, at);
            EXPECT_EQ(read_be32(file_), be(4));
            seek_stream(file_, at - 100);
            read_byte(file_);
            seek_stream(file_, at);
            EXPECT_EQ(read_be16(file_), be(2));
            EXPECT_EQ(read_byte(file_), bytes_[static_cast<std::size_t>(at + 2)]);
            EXPECT_FALSE(file_.failed);
        }
    }
}

TEST_F(FileAndMemory, ViewsFromTheBufferAndTheSpare) {
    open(varied_bytes(bundle_bytes, 3));
    constexpr std::uint64_t window = stream_read_window;
    check_read(piece + 10, 1);  // the buffer now holds [piece + 10, piece + 10 + window)
    EXPECT_TRUE(in_buffer(check_view(piece + 10, 1)));                // its first byte
    EXPECT_TRUE(in_buffer(check_view(piece + 9 + window, 1)));        // its last byte
    EXPECT_TRUE(in_buffer(check_view(piece + 10, window)));           // the whole of it
    // One byte past the buffered bytes: the refill starts at the view and reads on.
    EXPECT_TRUE(in_buffer(check_view(piece + 9 + window, 2)));
    EXPECT_EQ(file_.buffered_from, piece + 9 + window);
    // Before the buffered bytes, by one.
    EXPECT_TRUE(in_buffer(check_view(piece + 8 + window, 100)));
    EXPECT_EQ(file_.buffered_from, piece + 8 + window);
    // A payload-sized view anywhere.
    EXPECT_TRUE(in_buffer(check_view(500, 16'384)));
    // Longer than half a piece and not all buffered: read into the spare.
    EXPECT_TRUE(in_spare(check_view(2 * piece + 7, piece / 2 + 1)));
    EXPECT_TRUE(in_spare(check_view(5, piece + 1)));
    // A short view whose refill comes short at the end of the file.
    EXPECT_TRUE(in_buffer(check_view(bundle_bytes - 300, 300)));
    EXPECT_EQ(file_.buffered, 300u);
    // Past the end, a view is zeros in the spare and the stream has failed.
    EXPECT_TRUE(in_spare(check_view(bundle_bytes - 3, 8)));
    EXPECT_TRUE(in_spare(check_view(bundle_bytes + 50, 8)));
    EXPECT_TRUE(in_spare(check_view(bundle_bytes - 10, piece)));
    EXPECT_TRUE(check_view(7, 0).empty());
    // A view the buffer holds is still the buffer's after the spare was used.
    check_read(100, 1);
    EXPECT_TRUE(in_buffer(check_view(200, 1000)));
}

// How much a refill reads: after a seek, the bytes it needs and at least a small window; while
// the reading runs on from the buffered bytes, twice as far each time, up to a piece, and back to
// the window after the next seek. Reads and views alike, each step from where the last left it.
TEST_F(FileAndMemory, ReadsAheadOnlyWhileTheReadingRunsOn) {
    open(varied_bytes(bundle_bytes, 7));
    constexpr std::uint64_t window = stream_read_window;
    struct Step {
        std::uint64_t at;
        std::size_t count;
        bool view;
        std::uint64_t buffered_from;  // the buffer afterwards
        std::size_t buffered;
    };
    const Step steps[] = {
        {piece + 3, 4, false, piece + 3, window},                 // a number after a seek
        {piece + 7, 16 * 50, false, piece + 3, window},           // records that it holds
        {piece + 3 + window, 4, false, piece + 3 + window, 2 * window},  // reading on
        {piece + 3 + window, 8'000, true, piece + 3 + window, 2 * window},  // held
        {piece + 3 + 3 * window - 10, 20, true, piece + 3 + 3 * window - 10, 4 * window},  // on
        {300'000, 6'001, true, 300'000, 6'001},                   // a payload elsewhere: itself
        {310'000, 100, true, 310'000, window},                    // a short one: the window
        {310'000 + window, 16'384, true, 310'000 + window, 16'384},  // reading on, past 2 windows
        {100, 100, false, 100, window},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.count) + " at " + std::to_string(step.at));
        if (step.view) {
            check_view(step.at, step.count);
        } else {
            check_read(step.at, step.count);
        }
        EXPECT_EQ(file_.buffered_from, step.buffered_from);
        EXPECT_EQ(file_.buffered, step.buffered);
    }
    // Reading on and on: the refills grow to a piece and stay there.
    seek_stream(file_, 0);
    std::size_t largest = 0;
    for (std::uint64_t at = 0; at + 16'384 <= 3 * piece; at += 16'384) {
        check_view(at, 16'384);
        largest = std::max(largest, file_.buffered);
        EXPECT_LE(file_.buffered, piece);
    }
    EXPECT_EQ(largest, piece);
}

TEST_F(FileAndMemory, ReadsPastTheEnd) {
    open(varied_bytes(bundle_bytes, 4));
    check_read(bundle_bytes - 3, 8);
    check_read(bundle_bytes, 1);
    check_read(bundle_bytes + 1000, 4);
    check_read(bundle_bytes - 5, piece);           // a long read that runs off the end
    check_read(piece - 10, 3 * piece);
    check_read(std::uint64_t{1} << 40, 16);        // far beyond any piece
    // Numbers past the end are 0, and a failed stream stays failed for later good reads.
    for (InputStream* stream : {&file_, &memory_}) {
        stream->failed = false;
        seek_stream(*stream, bundle_bytes - 2);
        const std::uint32_t cut = read_be32(*stream);
        EXPECT_EQ(cut, std::uint32_t{bytes_[bundle_bytes - 2]} << 24 | std::uint32_t{bytes_[bundle_bytes - 1]} << 16);
        EXPECT_EQ(read_be16(*stream), 0u);
        EXPECT_TRUE(stream->failed);
        seek_stream(*stream, 0);
        EXPECT_EQ(read_byte(*stream), bytes_[0]);
        EXPECT_TRUE(stream->failed);
    }
}

// Random reads and views at random places, many of them near a piece boundary, in the order
// drawn: the buffer's piece is whatever the reads before left it.
TEST_F(FileAndMemory, RandomReadsAndViews) {
    open(varied_bytes(2 * piece + 77, 5));
    std::mt19937 random(99);
    const std::size_t sizes[] = {1, 2, 4, 3, 16, 1000, 16'384, piece / 2, piece / 2 + 1, piece - 1,
                                 piece, piece + 1};
    for (int round = 0; round < 200; ++round) {
        const std::size_t count = sizes[random() % std::size(sizes)];
        std::uint64_t at = random() % (bytes_.size() + 10);
        if (random() % 2 == 0) at = (1 + random() % 2) * piece - random() % 20;
        if (random() % 2 == 0) {
            check_read(at, count);
        } else {
            check_view(at, count);
        }
        if (HasFailure()) return;
    }
}

// The file loses its end after it was opened: what is gone reads as zeros and fails, whichever
// way it is read, and nothing reads outside the buffers.
TEST_F(FileAndMemory, FileThatShrinksAfterOpening) {
    open(varied_bytes(bundle_bytes, 6));
    const std::uint64_t left = piece + 1000;
    {
        const int fd = ::open(path_.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(left)), 0);
        ::close(fd);
    }
    EXPECT_EQ(file_.size, bundle_bytes);  // the size stays the one seen at opening
    auto read_file = [&](std::uint64_t at, std::size_t count, bool view) {
        file_.failed = false;
        seek_stream(file_, at);
        Bytes got(count, 0xEE);
        if (view) {
            const std::span<const std::uint8_t> v = read_view(file_, count, spare_);
            EXPECT_EQ(v.size(), count);
            got.assign(v.begin(), v.end());
        } else {
            read_bytes(file_, got.data(), count);
        }
        EXPECT_EQ(file_.position, at + count);
        return got;
    };
    struct Case {
        std::uint64_t at;
        std::size_t count;
        bool view;
    };
    const Case cases[] = {
        {left, 4, false},          {left + 10, 4, true},        {2 * piece + 5, 100, false},
        {left - 8, 16, false},     {left - 8, 16, true},        {left - 20, piece, false},
        {0, 3 * piece, false},     {left - 100, piece / 2, true}, {piece, piece, true},
        {bundle_bytes - 4, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " at " + std::to_string(c.at) + (c.view ? " (view)" : ""));
        const Bytes got = read_file(c.at, c.count, c.view);
        Bytes want(c.count, 0);
        for (std::size_t i = 0; i < c.count && c.at + i < left; ++i) want[i] = bytes_[static_cast<std::size_t>(c.at + i)];
        EXPECT_EQ(got, want);
        EXPECT_TRUE(file_.failed);
    }
    // What is still there reads as before.
    EXPECT_EQ(read_file(left - 50, 50, false), expected(left - 50, 50));
    EXPECT_FALSE(file_.failed);
}

// ---- a whole extraction from a file larger than two pieces ----

// Payloads of each compressing codec for `count` varied bytes (m = 3t + 2, whose last byte
// every regrouping codec carries when it is 0).
std::vector<test::TestBlock> encoded_blocks(std::size_t count, unsigned seed) {
    auto encoder = std::make_unique<BlockEncoder>();
    std::vector<test::TestBlock> blocks;
    for (std::uint32_t codec : {1u, 2u, 3u, 4u, 5u, 6u, 10u, 11u, 12u}) {
        Bytes bytes = varied_bytes(count, seed + codec);
        bytes.back() = 0;
        Bytes payload;
        EXPECT_EQ(encode_block(codec, bytes, *encoder, payload), BlockEncoding::ok) << codec;
        blocks.push_back({codec, payload, {}, {}});
    }
    return blocks;
}

TEST(ExtractionFromAFile, GivesWhatTheSameBytesInMemoryGive) {
    const std::vector<test::TestBlock> coded = encoded_blocks(9998, 10);
    test::TestBundle bundle;
    std::vector<std::size_t> wav_sizes;
    for (unsigned e = 0; e < 7; ++e) {
        test::TestEntry entry;
        // A 12-bit sound: the header by itself, then the sample data in blocks of every codec,
        // with a plain block of more than a piece in some entries.
        std::vector<test::TestBlock> data;
        for (unsigned i = 0; i < 30 + 7 * e; ++i) data.push_back(coded[(i + e) % coded.size()]);
        if (e == 3) data.insert(data.begin() + 5, test::TestBlock{0, varied_bytes(piece / 3, e), {}, {}});
        if (e == 6) data.push_back(test::TestBlock{0, varied_bytes(piece + 333, e), {}, {}});
        std::size_t samples = 0;
        for (const test::TestBlock& block : data) samples += block.codec == 0 ? block.payload.size() : 9998;
        entry.blocks.push_back(
            {0, test::sound(test::concat({test::frmt_chunk(12, 22'050, 1), test::data_chunk(static_cast<std::uint32_t>(samples), {})})), {}, {}});
        entry.blocks.insert(entry.blocks.end(), data.begin(), data.end());
        entry.payloads_reversed = e == 4;
        bundle.entries.push_back(entry);
        wav_sizes.push_back(44 + 4 * samples / 3 + 3);
    }
    const Bytes bytes = test::build_bundle(bundle);
    ASSERT_GT(bytes.size(), 2 * piece);

    // Every piece boundary before the last entry lies inside some compressed payload.
    {
        InputStream stream = input_from_memory(bytes);
        Console console;
        std::vector<DirectoryRecord> directory;
        ASSERT_EQ(read_directory(stream, directory, 1000, console_sink(console)).status, DirectoryStatus::ok);
        ASSERT_EQ(directory.size(), 7u);
        ASSERT_GT(directory[6].offset, 3 * piece);
        for (std::uint64_t boundary = piece; boundary < directory[6].offset; boundary += piece) {
            bool straddled = false;
            for (const DirectoryRecord& record : directory) {
                std::vector<BlockEntry> blocks;
                ASSERT_EQ(read_block_table(stream, record.offset, 0, blocks, console_sink(console)), EntryStatus::ok);
                for (const BlockEntry& block : blocks) {
                    const std::uint64_t start = std::uint64_t{record.offset} + block.offset;
                    straddled |= block.codec != 0 && start < boundary && boundary < start + block.size;
                }
            }
            EXPECT_TRUE(straddled) << boundary;
        }
    }

    const test::Outcome in_memory = test::extract_in_memory(bytes);
    ASSERT_EQ(in_memory.files.size(), 7u);
    std::vector<std::size_t> sizes;
    for (const auto& [name, file] : in_memory.files) sizes.push_back(file.size());
    EXPECT_EQ(sizes, wav_sizes);
    EXPECT_EQ(in_memory.text, "ZEL music bundle has only 7 entries\n");

    const std::string folder = test::make_temporary_directory();
    const std::string path = folder + "/zelmusic.bun";
    test::write_file(path, bytes);
    std::map<std::string, Bytes> files;
    Console console;
    const int status = run_extraction_of_file(path.c_str(), test::memory_writer(files), console_sink(console));
    test::remove_tree(folder);
    EXPECT_EQ(status, in_memory.status);
    EXPECT_EQ(console.text, in_memory.text);
    ASSERT_EQ(files.size(), in_memory.files.size());
    for (const auto& [name, file] : in_memory.files) {
        ASSERT_TRUE(files.count(name)) << name;
        EXPECT_TRUE(files.at(name) == file) << name;  // byte for byte
    }
}

}  // namespace
}  // namespace zel

namespace zel {
namespace {

// The same bundle with its directory first, so that cutting the file's end cuts entries only.
Bytes with_directory_first(const Bytes& bytes, std::size_t records) {
    const std::size_t directory = bytes.size() - 20 * records;
    const std::uint32_t moved = static_cast<std::uint32_t>(20 * records);
    Bytes out(bytes.begin(), bytes.begin() + 12);
    test::Bytes table(bytes.begin() + static_cast<std::ptrdiff_t>(directory), bytes.end());
    for (std::size_t i = 0; i < records; ++i) {
        std::uint8_t* offset = table.data() + 20 * i + 12;
        const std::uint32_t at = static_cast<std::uint32_t>(offset[0]) << 24 | static_cast<std::uint32_t>(offset[1]) << 16 |
                                 static_cast<std::uint32_t>(offset[2]) << 8 | offset[3];
        const std::uint32_t now = at + moved;
        for (int k = 0; k < 4; ++k) offset[k] = static_cast<std::uint8_t>(now >> (24 - 8 * k));
    }
    out[4] = out[5] = out[6] = 0;
    out[7] = 12;
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), bytes.begin() + 12, bytes.begin() + static_cast<std::ptrdiff_t>(directory));
    return out;
}

// A bundle that loses its end after it was opened, as one written over during a run does: each
// entry at or past the new end says "truncated" before anything else of it is judged (its tag,
// its blocks), and the run fails, the bundle not being what its size promised.
TEST(ExtractionFromAFile, ABundleThatShrinksDuringTheRun) {
    const std::vector<test::TestBlock> coded = encoded_blocks(998, 20);
    test::TestBundle bundle;
    for (unsigned e = 0; e < 84; ++e) {
        test::TestEntry entry;
        entry.blocks.push_back({0, test::sound_12bit(8000, 1, varied_bytes(3000, e)), {}, {}});
        entry.blocks.push_back(coded[e % coded.size()]);
        bundle.entries.push_back(entry);
    }
    const Bytes bytes = with_directory_first(test::build_bundle(bundle), 84);
    const test::Outcome whole = test::extract_in_memory(bytes);
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(whole.text, "");

    InputStream stream = input_from_memory(bytes);
    Console ignored;
    std::vector<DirectoryRecord> directory;
    ASSERT_EQ(read_directory(stream, directory, 84, console_sink(ignored)).status, DirectoryStatus::ok);
    const std::string folder = test::make_temporary_directory();
    const std::string path = folder + "/zelmusic.bun";
    // Cut inside entry 40's first payload, then right after entry 60's "COMP".
    for (const std::uint64_t cut : {std::uint64_t{directory[40].offset} + 16 + 32 + 1000,
                                    std::uint64_t{directory[60].offset} + 4}) {
        SCOPED_TRACE(cut);
        test::write_file(path, bytes);
        InputStream file;
        ASSERT_EQ(open_input_file(file, path.c_str()), 0);
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
        std::map<std::string, Bytes> files;
        Console console;
        EXPECT_EQ(run_extraction(file, test::memory_writer(files), console_sink(console)), 1);
        const int first = cut < directory[60].offset ? 40 : 60;
        std::string expected;
        for (int i = first; i < 84; ++i) expected += "Compressed sound " + std::to_string(i) + " truncated\n";
        EXPECT_EQ(console.text, expected);
        EXPECT_EQ(files.size(), static_cast<std::size_t>(first));
        for (const auto& [name, file_bytes] : files) EXPECT_TRUE(file_bytes == whole.files.at(name)) << name;
    }
    test::remove_tree(folder);
}

}  // namespace
}  // namespace zel
