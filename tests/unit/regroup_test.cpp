#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/regroup.h"
#include "tests/support/restored_bytes.h"

namespace zel {
namespace {

using test::hi;
using test::lo;

// The restored bytes every case starts from (its first m of them).
const std::vector<int> B = test::make_restored();

using Case = test::RegroupCase;
void check(const Case& c) { test::check_regroup(B, c); }

TEST(Regroup4To6, EightBytes) {
    const Case cases[] = {
        {"codec 4", regroup_first_byte, 8,
         {16 * lo(B[0]) + lo(B[5]), 16 * hi(B[1]) + hi(B[0]), 16 * lo(B[1]) + hi(B[6]),
          16 * lo(B[2]) + lo(B[6]), 16 * hi(B[3]) + hi(B[2]), 16 * lo(B[3]) + hi(B[7]),
          16 * lo(B[4]) + lo(B[7]), 17 * hi(B[4])}},
        {"codec 5", regroup_middle_byte, 8,
         {16 * hi(B[0]) + hi(B[5]), 16 * lo(B[0]) + lo(B[5]), 16 * lo(B[1]) + hi(B[6]),
          16 * hi(B[2]) + hi(B[1]), 16 * lo(B[2]) + lo(B[6]), 16 * lo(B[3]) + hi(B[7]),
          16 * hi(B[4]) + hi(B[3]), 16 * lo(B[4]) + lo(B[7])}},
        {"codec 6", regroup_last_byte, 8,
         {B[7], 16 * lo(B[0]) + lo(B[5]), 16 * hi(B[1]) + hi(B[0]), 16 * lo(B[1]) + hi(B[5]),
          16 * lo(B[2]) + lo(B[6]), 16 * hi(B[3]) + hi(B[2]), 16 * lo(B[3]) + hi(B[6]), B[4]}},
    };
    for (const Case& c : cases) check(c);
}

// Blocks of one group or a little more: m = 2 (one sample), 3 (the last nibble is the zero
// byte past the block, codec 5 drops its last store), 4 (a trailing nibble-only byte).
TEST(Regroup4To6, ShortBlocks) {
    const Case cases[] = {
        {"codec 4, m = 2", regroup_first_byte, 2, {16 * lo(B[0]) + lo(B[1]), 17 * hi(B[0])}},
        {"codec 5, m = 2", regroup_middle_byte, 2, {16 * hi(B[0]) + hi(B[1]), 16 * lo(B[0]) + lo(B[1])}},
        {"codec 6, m = 2", regroup_last_byte, 2, {B[1], B[0]}},

        {"codec 4, m = 3", regroup_first_byte, 3,
         {16 * lo(B[0]) + lo(B[2]), 16 * hi(B[1]) + hi(B[0]), 16 * (lo(B[1]) | hi(B[1]))}},
        {"codec 5, m = 3", regroup_middle_byte, 3,
         {16 * hi(B[0]) + hi(B[2]), 16 * lo(B[0]) + lo(B[2]), 16 * lo(B[1])}},
        {"codec 6, m = 3", regroup_last_byte, 3, {B[2], 16 * lo(B[0]) + lo(B[2]), hi(B[0])}},

        {"codec 4, m = 4", regroup_first_byte, 4,
         {16 * lo(B[0]) + lo(B[2]), 16 * hi(B[1]) + hi(B[0]),
          16 * (lo(B[1]) | hi(B[1])) + hi(B[3]), 0}},
        {"codec 5, m = 4", regroup_middle_byte, 4,
         {16 * hi(B[0]) + hi(B[2]), 16 * lo(B[0]) + lo(B[2]), 16 * lo(B[1]) + hi(B[3]), hi(B[1])}},
        {"codec 6, m = 4", regroup_last_byte, 4, {B[3], 16 * lo(B[0]) + lo(B[2]), hi(B[0]), B[1]}},
    };
    for (const Case& c : cases) check(c);
}

// m = 1 and 0 hold no whole sample: codec 4 leaves a zero byte, codec 5 the high nibble of its
// only byte, codec 6 its byte moved onto itself; m = 0 leaves the block untouched.
TEST(Regroup4To6, NoWholeSample) {
    const Case cases[] = {
        {"codec 4, m = 1", regroup_first_byte, 1, {0}},
        {"codec 5, m = 1", regroup_middle_byte, 1, {hi(B[0])}},
        {"codec 6, m = 1", regroup_last_byte, 1, {B[0]}},
        {"codec 4, m = 0", regroup_first_byte, 0, {}},
        {"codec 5, m = 0", regroup_middle_byte, 0, {}},
        {"codec 6, m = 0", regroup_last_byte, 0, {}},
    };
    for (const Case& c : cases) check(c);
}

// The longest blocks, n = 6666 samples either way: m = 9999 ends on a whole group with the
// last nibble past the block, m = 10000 fills the block buffer and ends on a nibble-only byte.
TEST(Regroup4To6, FullBlocks) {
    const std::vector<int> head_4 = {16 * lo(B[0]) + lo(B[6666]), 16 * hi(B[1]) + hi(B[0]),
                                     16 * lo(B[1]) + hi(B[6667])};
    const std::vector<int> head_5 = {16 * hi(B[0]) + hi(B[6666]), 16 * lo(B[0]) + lo(B[6666]),
                                     16 * lo(B[1]) + hi(B[6667])};
    const std::vector<int> head_6 = {16 * lo(B[0]) + lo(B[6666]), 16 * hi(B[1]) + hi(B[0]),
                                     16 * lo(B[1]) + hi(B[6666])};
    const Case cases[] = {
        {"codec 4, m = 9999", regroup_first_byte, 9999, head_4,
         {16 * lo(B[6664]) + lo(B[9998]), 16 * hi(B[6665]) + hi(B[6664]),
          16 * (lo(B[6665]) | hi(B[6665]))}},
        {"codec 5, m = 9999", regroup_middle_byte, 9999, head_5,
         {16 * lo(B[6663]) + hi(B[9998]), 16 * hi(B[6664]) + hi(B[6663]),
          16 * lo(B[6664]) + lo(B[9998]), 16 * lo(B[6665])}},
        {"codec 6, m = 9999", regroup_last_byte, 9999,
         {B[9998], head_6[0], head_6[1], head_6[2]},
         {16 * lo(B[6662]) + lo(B[9997]), 16 * hi(B[6663]) + hi(B[6662]),
          16 * lo(B[6663]) + hi(B[9997]), 16 * lo(B[6664]) + lo(B[9998]), hi(B[6664])}},

        {"codec 4, m = 10000", regroup_first_byte, 10000, head_4,
         {16 * lo(B[6664]) + lo(B[9998]), 16 * hi(B[6665]) + hi(B[6664]),
          16 * (lo(B[6665]) | hi(B[6665])) + hi(B[9999]), 0}},
        {"codec 5, m = 10000", regroup_middle_byte, 10000, head_5,
         {16 * lo(B[6663]) + hi(B[9998]), 16 * hi(B[6664]) + hi(B[6663]),
          16 * lo(B[6664]) + lo(B[9998]), 16 * lo(B[6665]) + hi(B[9999]), hi(B[6665])}},
        {"codec 6, m = 10000", regroup_last_byte, 10000,
         {B[9999], head_6[0], head_6[1], head_6[2]},
         {16 * lo(B[6664]) + lo(B[9998]), hi(B[6664]), B[6665]}},
    };
    for (const Case& c : cases) check(c);
}

}  // namespace
}  // namespace zel
