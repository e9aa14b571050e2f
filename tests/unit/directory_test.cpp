/*
 * Builds small bundles in memory, some then damaged byte by byte, and checks what read_directory
 * makes of them. Each test goes through one helper that gathers the status, the records and the
 * console text, so a test can check all three together. Two failures are kept apart: a directory
 * that cannot be reached gives unreadable and no records, while one that ends early gives
 * records_cut and the whole records before the cut. Both print the same message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/directory.h"
#include "output/console.h"
#include "tests/support/bundle_builder.h"

namespace zel {
namespace {

using test::Bytes;

struct Read {
    DirectoryStatus status;
    std::vector<DirectoryRecord> directory;
    std::string text;
};

Read read(const Bytes& bytes) {
    InputStream stream = input_from_memory(bytes);
    Console console;
    Read result;
    result.status = read_directory(stream, result.directory, 1000, console_sink(console)).status;
    result.text = console.text;
    return result;
}

TEST(Directory, NamesDropZeroBytesWhereverTheyStand) {
    struct Case {
        std::string name, extension, expected;
    };
    // The explicit lengths keep the embedded zeros, since a std::string made from a bare literal
    // stops at the first one. The dot is there even when both parts are empty, and the last case
    // fills all 8 + 4 characters.
    const Case cases[] = {
        {std::string("A\0B\0C\0\0\0", 8), std::string("\0W\0V", 4), "ABC.WV"},
        {std::string(8, '\0'), std::string(4, '\0'), "."},
        {"ABCDEFGH", std::string("IMX\0", 4), "ABCDEFGH.IMX"},
        {"ABCDEFGH", "IJKL", "ABCDEFGH.IJKL"},
    };
    test::TestBundle bundle;
    for (const Case& c : cases) bundle.entries.push_back({.name = c.name, .extension = c.extension});
    Read result = read(test::build_bundle(bundle));
    ASSERT_EQ(result.status, DirectoryStatus::ok);
    ASSERT_EQ(result.directory.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_STREQ(result.directory[i].name, cases[i].expected.c_str());
    }
}

TEST(Directory, RecordsGiveOffsetsInOrder) {
    test::TestBundle bundle;
    // Entry i holds i bytes, so the offsets run 12, 12, 13, 15, 18: the empty entry 0 shares its
    // offset with entry 1.
    for (int i = 0; i < 90; ++i) bundle.entries.push_back({.raw = Bytes(static_cast<std::size_t>(i), 0)});
    const Bytes bytes = test::build_bundle(bundle);
    Read result = read(bytes);
    ASSERT_EQ(result.status, DirectoryStatus::ok);
    ASSERT_EQ(result.directory.size(), 90u);
    std::uint32_t offset = 12;
    for (int i = 0; i < 90; ++i) {
        EXPECT_EQ(result.directory[static_cast<std::size_t>(i)].offset, offset);
        offset += static_cast<std::uint32_t>(i);
    }
}

TEST(Directory, EntryCountOfZeroOrLessIsEmpty) {
    for (std::int32_t count : {0, -1, -2147483647 - 1}) {
        test::TestBundle bundle;
        // Three records are present, so an empty result can only come from the count.
        bundle.entries.resize(3);
        bundle.entry_count = count;
        Read result = read(test::build_bundle(bundle));
        EXPECT_EQ(result.status, DirectoryStatus::ok);
        EXPECT_TRUE(result.directory.empty());
        EXPECT_EQ(result.text, "");
    }
}

TEST(Directory, BundleThatCannotBeRead) {
    test::TestBundle bundle;
    bundle.entries.resize(2);
    Bytes whole = test::build_bundle(bundle);
    Bytes past_end = whole;
    past_end[4] = 0x7F;  // directory offset far past the end
    Bytes at_end_plus_one = whole;
    // The offset is big-endian in bytes 4 to 7. With the size below 255, size + 1 fits in the last
    // byte and the other three are cleared.
    at_end_plus_one[7] = static_cast<std::uint8_t>(whole.size() + 1);
    ASSERT_LT(whole.size(), 255u);
    at_end_plus_one[4] = at_end_plus_one[5] = at_end_plus_one[6] = 0;

    for (const Bytes& bytes : {Bytes{}, Bytes(11, 0), past_end, at_end_plus_one}) {
        Read result = read(bytes);
        EXPECT_EQ(result.status, DirectoryStatus::unreadable);
        EXPECT_TRUE(result.directory.empty());
        EXPECT_EQ(result.text, "ZEL music bundle truncated\n");
    }
}

TEST(Directory, CountThatDoesNotFitKeepsTheWholeRecords) {
    test::TestBundle bundle;
    bundle.entries.resize(5);
    Bytes bytes = test::build_bundle(bundle);
    struct Case {
        std::size_t cut;       // bytes cut off the end
        std::size_t records;   // whole records left
    };
    // A record is 20 bytes and the directory comes last, so cutting 20 leaves exactly 4 records,
    // and 21 also breaks the fourth. Cutting all 100 puts the directory offset right at the end,
    // which still counts as cut, not unreadable.
    for (const Case& c : {Case{1, 4}, Case{19, 4}, Case{20, 4}, Case{21, 3}, Case{100, 0}}) {
        SCOPED_TRACE(c.cut);
        Read result = read(Bytes(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(c.cut)));
        EXPECT_EQ(result.status, DirectoryStatus::records_cut);
        EXPECT_EQ(result.directory.size(), c.records);
        EXPECT_EQ(result.text, "ZEL music bundle truncated\n");
    }
    // A count far beyond the file is cut the same way, without allocating on its word.
    bundle.entry_count = 0x7FFFFFFF;
    Read result = read(test::build_bundle(bundle));
    EXPECT_EQ(result.status, DirectoryStatus::records_cut);
    EXPECT_EQ(result.directory.size(), 5u);
}

}  // namespace
}  // namespace zel
