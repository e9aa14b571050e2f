/*
 * Checks how codecs 10, 11 and 12 turn restored bytes into packed 12-bit samples: first the
 * interleaved copy, then the regrouping of short and full blocks. Expected bytes are spelled out
 * as nibbles of the shared table B, so a formula shows which restored byte lands where. The last
 * test runs the whole tool: it inverts the running sums, wraps the results in literal streams,
 * joins blocks of ten codecs in one entry and compares the WAV. It takes its expected output for
 * codecs 10 to 12 from the same eight-byte table the regrouping test uses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/extractor_run.h"
#include "codecs/interleave_regroup.h"
#include "output/console.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/expected_wav.h"
#include "tests/support/lz_stream.h"
#include "tests/support/restored_bytes.h"

namespace zel {
namespace {

using test::hi;
using test::lo;

// The restored bytes every case starts from (its first m of them).
const std::vector<int> B = test::make_restored();

BlockBuffer restored_block(int m) { return test::restored_block(B, m); }

// ---- the interleaved copy ----

struct InterleaveCase {
    // Length of the restored block. The copy interleaves two runs of t = m / 3 bytes, rounded
    // down: m = 8 gives t = 2, so only B[1] and B[2] trade places, and m = 2 gives t = 0, a plain
    // copy.
    int m;
    // Each list ends with index m, just past the data, which has to be 0 because a regrouping may
    // take its last nibble from there.
    std::vector<std::pair<std::size_t, int>> bytes;  // (index into the copy, expected byte)
};

// At m = 10000, t is 3333: even index 6664 holds B[6664 / 2] = B[3332], odd index 6665 holds
// B[3333 + 3332] = B[6665], and from 6666 on the bytes keep their places.
TEST(InterleaveThirds, EvenAndOddThirdsInterleaveTheRestStays) {
    const InterleaveCase cases[] = {
        {2, {{0, B[0]}, {1, B[1]}, {2, 0}}},
        {7, {{0, B[0]}, {1, B[2]}, {2, B[1]}, {3, B[3]}, {4, B[4]}, {5, B[5]}, {6, B[6]}, {7, 0}}},
        {8, {{0, B[0]}, {1, B[2]}, {2, B[1]}, {3, B[3]}, {4, B[4]}, {5, B[5]}, {6, B[6]}, {7, B[7]},
             {8, 0}}},
        {10000, {{0, B[0]}, {1, B[3333]}, {2, B[1]}, {3, B[3334]}, {6664, B[3332]},
                 {6665, B[6665]}, {6666, B[6666]}, {9999, B[9999]}, {10000, 0}}},
    };
    for (const InterleaveCase& c : cases) {
        SCOPED_TRACE(c.m);
        const BlockBuffer block = restored_block(c.m);
        CodecScratch scratch;
        // A non-zero fill shows whether the copy writes the zero at index m itself instead of
        // finding one there.
        scratch.bytes.fill(0xA5);
        interleave_thirds(block, c.m, scratch.bytes.data());
        for (const auto& [index, expected] : c.bytes) {
            EXPECT_EQ(int{scratch.bytes[index]}, expected) << "copy[" << index << "]";
        }
        EXPECT_EQ(block, restored_block(c.m));
    }
}

// ---- codecs 10, 11 and 12 ----

using Case = test::RegroupCase;
void check(const Case& c) { test::check_regroup(B, c); }

// m = 8: the upper bytes come from B[0], B[2], B[1], B[3], B[4].
const Case eight_bytes[] = {
    {"codec 10", regroup_interleaved_first_byte, 8,
     {16 * lo(B[0]) + lo(B[5]), 16 * hi(B[2]) + hi(B[0]), 16 * lo(B[2]) + hi(B[6]),
      16 * lo(B[1]) + lo(B[6]), 16 * hi(B[3]) + hi(B[1]), 16 * lo(B[3]) + hi(B[7]),
      16 * lo(B[4]) + lo(B[7]), 16 * hi(B[5]) + hi(B[4])}},
    {"codec 11", regroup_interleaved_middle_byte, 8,
     {16 * hi(B[0]) + hi(B[5]), 16 * lo(B[0]) + lo(B[5]), 16 * lo(B[2]) + hi(B[6]),
      16 * hi(B[1]) + hi(B[2]), 16 * lo(B[1]) + lo(B[6]), 16 * lo(B[3]) + hi(B[7]),
      16 * hi(B[4]) + hi(B[3]), 16 * lo(B[4]) + lo(B[7])}},
    {"codec 12", regroup_interleaved_last_byte, 8,
     {B[7], 16 * lo(B[0]) + lo(B[5]), 16 * hi(B[2]) + hi(B[0]), 16 * lo(B[2]) + hi(B[5]),
      16 * lo(B[1]) + lo(B[6]), 16 * hi(B[3]) + hi(B[1]), 16 * lo(B[3]) + hi(B[6]), B[4]}},
};

// Eight bytes hold n = 2 * 8 / 3 = 5 samples, so one sample is left after two full groups of three
// bytes. Codec 10 ends with hi(B[5]), the nibble it passed over in byte 0, placed above hi(B[4]).
TEST(Regroup10To12, EightBytes) {
    for (const Case& c : eight_bytes) check(c);
}

// m = 2 (one sample, nothing to interleave), 3 (the last nibble is the zero past the copy,
// codec 11 stores byte m), 4 (a trailing byte that codec 10 leaves as restored).
TEST(Regroup10To12, ShortBlocks) {
    // With n even, codec 10 has no free place for the nibble it passed over, hi(B[n]), and ORs it
    // onto the last sample's low nibble: m = 3 gives n = 2 and 16 * (lo(B[1]) | hi(B[2])). Codec
    // 12 stores B[m - 1] first, which moves its groups one byte along; at m = 3 no room is left
    // for B[1], at m = 4 it is stored whole.
    const Case cases[] = {
        {"codec 10, m = 2", regroup_interleaved_first_byte, 2,
         {16 * lo(B[0]) + lo(B[1]), 16 * hi(B[1]) + hi(B[0])}},
        {"codec 11, m = 2", regroup_interleaved_middle_byte, 2,
         {16 * hi(B[0]) + hi(B[1]), 16 * lo(B[0]) + lo(B[1])}},
        {"codec 12, m = 2", regroup_interleaved_last_byte, 2, {B[1], B[0]}},

        {"codec 10, m = 3", regroup_interleaved_first_byte, 3,
         {16 * lo(B[0]) + lo(B[2]), 16 * hi(B[1]) + hi(B[0]), 16 * (lo(B[1]) | hi(B[2]))}},
        {"codec 11, m = 3", regroup_interleaved_middle_byte, 3,
         {16 * hi(B[0]) + hi(B[2]), 16 * lo(B[0]) + lo(B[2]), 16 * lo(B[1])}, {}, hi(B[1])},
        {"codec 12, m = 3", regroup_interleaved_last_byte, 3, {B[2], 16 * lo(B[0]) + lo(B[2]), hi(B[0])}},

        {"codec 10, m = 4", regroup_interleaved_first_byte, 4,
         {16 * lo(B[0]) + lo(B[2]), 16 * hi(B[1]) + hi(B[0]),
          16 * (lo(B[1]) | hi(B[2])) + hi(B[3]), B[3]}},
        {"codec 11, m = 4", regroup_interleaved_middle_byte, 4,
         {16 * hi(B[0]) + hi(B[2]), 16 * lo(B[0]) + lo(B[2]), 16 * lo(B[1]) + hi(B[3]), hi(B[1])}},
        {"codec 12, m = 4", regroup_interleaved_last_byte, 4, {B[3], 16 * lo(B[0]) + lo(B[2]), hi(B[0]), B[1]}},
    };
    for (const Case& c : cases) check(c);
}

// m = 1 and 0 hold no whole sample: codecs 10 and 12 leave the one byte as it was, codec 11
// keeps its high nibble; m = 0 leaves the block untouched.
TEST(Regroup10To12, NoWholeSample) {
    const Case cases[] = {
        {"codec 10, m = 1", regroup_interleaved_first_byte, 1, {B[0]}},
        {"codec 11, m = 1", regroup_interleaved_middle_byte, 1, {hi(B[0])}},
        {"codec 12, m = 1", regroup_interleaved_last_byte, 1, {B[0]}},
        {"codec 10, m = 0", regroup_interleaved_first_byte, 0, {}},
        {"codec 11, m = 0", regroup_interleaved_middle_byte, 0, {}},
        {"codec 12, m = 0", regroup_interleaved_last_byte, 0, {}},
    };
    for (const Case& c : cases) check(c);
}

// The longest blocks, t = 3333 and n = 6666: even samples take B[0 ..], odd ones B[3333 ..],
// nibbles B[6666 ..]. m = 9999 ends on a whole group and codec 11 stores the block buffer's last
// byte; m = 10000 fills the block buffer and codec 10 leaves its last byte as restored.
TEST(Regroup10To12, FullBlocks) {
    // Both lengths share these opening bytes, as 9999 / 3 and 10000 / 3 both round down to 3333.
    const std::vector<int> head_10 = {16 * lo(B[0]) + lo(B[6666]), 16 * hi(B[3333]) + hi(B[0]),
                                      16 * lo(B[3333]) + hi(B[6667])};
    const std::vector<int> head_11 = {16 * hi(B[0]) + hi(B[6666]), 16 * lo(B[0]) + lo(B[6666]),
                                      16 * lo(B[3333]) + hi(B[6667])};
    // Output bytes 9995 to 9997 at both lengths. Sample 6663 is odd, so its upper byte is B[3333 +
    // 3331] = B[6664]; sample 6664 is even and takes B[3332].
    const std::vector<int> tail_11 = {16 * lo(B[6664]) + hi(B[9998]),
                                      16 * hi(B[3332]) + hi(B[6664]),
                                      16 * lo(B[3332]) + lo(B[9998])};
    const int group_12 = 16 * lo(B[0]) + lo(B[6666]);
    // The second list holds the block's last bytes, so its size sets where it starts: codec 11 has
    // four entries at m = 9999 and five at m = 10000, both from index 9995. A value after that
    // list is the one expected in byte m.
    const Case cases[] = {
        {"codec 10, m = 9999", regroup_interleaved_first_byte, 9999, head_10,
         {16 * lo(B[3332]) + lo(B[9998]), 16 * hi(B[6665]) + hi(B[3332]),
          16 * (lo(B[6665]) | hi(B[6666]))}},
        {"codec 11, m = 9999", regroup_interleaved_middle_byte, 9999, head_11,
         {tail_11[0], tail_11[1], tail_11[2], 16 * lo(B[6665])}, hi(B[6665])},
        {"codec 12, m = 9999", regroup_interleaved_last_byte, 9999, {B[9998], group_12},
         {16 * lo(B[3331]) + lo(B[9997]), 16 * hi(B[6664]) + hi(B[3331]),
          16 * lo(B[6664]) + hi(B[9997]), 16 * lo(B[3332]) + lo(B[9998]), hi(B[3332])}},

        {"codec 10, m = 10000", regroup_interleaved_first_byte, 10000, head_10,
         {16 * lo(B[3332]) + lo(B[9998]), 16 * hi(B[6665]) + hi(B[3332]),
          16 * (lo(B[6665]) | hi(B[6666])) + hi(B[9999]), B[9999]}},
        {"codec 11, m = 10000", regroup_interleaved_middle_byte, 10000, head_11,
         {tail_11[0], tail_11[1], tail_11[2], 16 * lo(B[6665]) + hi(B[9999]), hi(B[6665])}},
        {"codec 12, m = 10000", regroup_interleaved_last_byte, 10000, {B[9999], group_12},
         {16 * lo(B[3332]) + lo(B[9998]), hi(B[3332]), B[6665]}},
    };
    for (const Case& c : cases) check(c);
}


// ---- every codec in one sound ----

using test::Bytes;

Bytes bytes_of(const std::vector<int>& values) {
    Bytes bytes;
    for (int value : values) bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

using test::literal_stream;

// Undoes a running sum from `start` (1 or 2): byte i becomes byte i - byte i - 1, i >= start.
Bytes differences(Bytes bytes, std::size_t start) {
    // Runs from the end down so that bytes[i - 1] still holds its summed value when it is
    // subtracted; going up would subtract a difference instead.
    for (std::size_t i = bytes.size(); i-- > start;) {
        bytes[i] = static_cast<std::uint8_t>(bytes[i] - bytes[i - 1]);
    }
    return bytes;
}

// The stream whose codec 3 front end restores `restored`: its sum from index 1 undone, then
// its sum from index 2.
Bytes front_end_stream(const Bytes& restored) {
    // Decoding sums from index 2 and then from index 1, so the inverse takes the opposite order.
    // 05 F1 77 3C becomes 05 EC 86 C5, then 05 EC 9A 3F.
    return literal_stream(differences(differences(restored, 1), 2));
}

TEST(EveryCodec, BlocksOfEachCodecJoinIntoOneSound) {
    const Bytes plain = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                         0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xFF};  // 16: a reload
    const Bytes summed = {0x10, 0x30, 0x2F, 0xFE};    // codec 2 restores it
    const Bytes summed_twice = {0x05, 0xF1, 0x77, 0x3C};  // codec 3 restores it
    const Bytes four = bytes_of({B[0], B[1], B[2], B[3]});
    const Bytes eight = bytes_of({B[0], B[1], B[2], B[3], B[4], B[5], B[6], B[7]});
    // Codecs 4 to 6 with m = 4, codecs 10 to 12 with m = 8.
    const Bytes out_4 = bytes_of({16 * lo(B[0]) + lo(B[2]), 16 * hi(B[1]) + hi(B[0]),
                                  16 * (lo(B[1]) | hi(B[1])) + hi(B[3]), 0});
    // Codecs 5 and 6 give here what ShortBlocks expects of codecs 11 and 12 at m = 4: with t = 1
    // the interleaving moves nothing.
    const Bytes out_5 = bytes_of({16 * hi(B[0]) + hi(B[2]), 16 * lo(B[0]) + lo(B[2]),
                                  16 * lo(B[1]) + hi(B[3]), hi(B[1])});
    const Bytes out_6 = bytes_of({B[3], 16 * lo(B[0]) + lo(B[2]), hi(B[0]), B[1]});
    const Bytes samples =
        test::concat({plain, summed, summed_twice, out_4, out_5, out_6,
                      bytes_of(eight_bytes[0].head), bytes_of(eight_bytes[1].head),
                      bytes_of(eight_bytes[2].head)});
    ASSERT_EQ(samples.size() % 3, 0u);

    // The DATA chunk declares all 60 sample bytes but carries none; they come from the blocks
    // after this one, in the order `samples` was joined.
    const Bytes header = test::sound(test::concat(
        {test::frmt_chunk(12, 22050, 1),
         test::data_chunk(static_cast<std::uint32_t>(samples.size()), {})}));
    test::TestEntry entry{.blocks = {
                              {0, header},
                              {1, literal_stream(plain)},
                              {2, literal_stream(differences(summed, 1))},
                              {3, front_end_stream(summed_twice)},
                              {4, front_end_stream(four)},
                              {5, front_end_stream(four)},
                              {6, front_end_stream(four)},
                              {10, front_end_stream(eight)},
                              {11, front_end_stream(eight)},
                              {12, front_end_stream(eight)},
                          }};
    test::TestBundle bundle;
    // A bundle with fewer entries than this makes the tool print a message, and the console is
    // expected to stay empty. The entries are all alike, and only sound 0 is compared.
    bundle.entries.assign(extracted_entries, entry);
    const Bytes bundle_bytes = test::build_bundle(bundle);

    std::map<std::string, Bytes> files;
    InputStream stream = input_from_memory(bundle_bytes);
    Console console;
    EXPECT_EQ(run_extraction(stream, test::memory_writer(files), console_sink(console)), 0);
    EXPECT_EQ(console.text, "");

    const Bytes widened = test::widened_12bit(samples);
    const Bytes& file = files[test::wav_name(0)];
    // Has to stop the test on a mismatch: a missing file shows up here as an empty one, and
    // begin() + 44 would then be out of range.
    ASSERT_EQ(file.size(), 44 + widened.size());
    EXPECT_EQ(Bytes(file.begin() + 44, file.end()), widened);
}

}  // namespace
}  // namespace zel
