// Every path of the wide kernels that this CPU runs (codecs/kernel_target.h), chosen in turn:
// the running sums, the regroupings and the 12-bit widening, each against the plain rules (the
// reference codecs and expected_wav) and against the portable path, on lengths at and around
// every vector and group boundary and on random data.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codecs/codec.h"
#include "codecs/kernel_target.h"
#include "codecs/running_sum.h"
#include "output/wav.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/expected_wav.h"
#include "tests/support/lz_stream.h"
#include "tests/support/reference_codecs.h"

namespace zel {
namespace {

using test::Bytes;

// Chooses a path for the life of the object, then gives the kernels the widest again.
class TargetChoice {
public:
    explicit TargetChoice(const KernelTarget& target) { use_kernel_target(target); }
    ~TargetChoice() { reset_kernel_target(); }
    TargetChoice(const TargetChoice&) = delete;
    TargetChoice& operator=(const TargetChoice&) = delete;
};

// The wide paths, the portable one left out: each is held against it.
std::vector<KernelTarget> wide_targets() {
    std::vector<KernelTarget> targets = kernel_targets();
    targets.pop_back();
    return targets;
}

// Every length up to 200 (vectors hold 16 or 32 bytes, a vector of sample pairs covers 48 or 96
// bytes of a block), then a few around larger multiples of 96 and the block's end.
std::vector<std::size_t> edge_lengths() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    for (std::size_t around : {288u, 1000u, 1536u, 4800u, 9984u}) {
        for (std::size_t n = around - 2; n <= around + 2; ++n) lengths.push_back(n);
    }
    for (std::size_t n = 9995; n <= block_size; ++n) lengths.push_back(n);
    return lengths;
}

// Random bytes, or all 255 (the sums' carries at their largest) or all 0.
Bytes bytes_of_kind(std::size_t count, int kind, std::mt19937& random) {
    if (kind == 1) return Bytes(count, 255);
    if (kind == 2) return Bytes(count, 0);
    Bytes bytes(count);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

TEST(KernelTargets, TheWidestRunsUnlessAnotherIsChosen) {
    const std::vector<KernelTarget> targets = kernel_targets();
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets.back().name, "portable");
    std::set<std::string> names;
    for (const KernelTarget& target : targets) names.insert(target.name);
    EXPECT_EQ(names.size(), targets.size());
    EXPECT_EQ(current_kernel_target().name, targets.front().name);
    for (const KernelTarget& target : targets) {
        TargetChoice choice(target);
        EXPECT_EQ(current_kernel_target().name, target.name);
    }
    EXPECT_EQ(current_kernel_target().name, targets.front().name);
}

// The whole block buffer after one codec on the literals `bytes`, on the path chosen now.
std::vector<std::uint8_t> run_codec(std::uint32_t number, const Bytes& stream) {
    auto block = std::make_unique<BlockBuffer>();
    auto scratch = std::make_unique<CodecScratch>();
    block->fill(0);
    scratch->bytes.fill(0xA5);
    const BlockResult result = find_codec(number)(stream, *block, *scratch);
    EXPECT_FALSE(result.corrupt);
    return {block->begin(), block->end()};
}

// Codecs 2 and 3 (the running sums) and 4 to 6 and 10 to 12 (the front end's sums, the
// interleaving and the regroupings) on m restored bytes of every edge length.
TEST(KernelTargets, CodecsGiveTheReferenceBlockOnEveryPath) {
    const std::vector<KernelTarget> targets = kernel_targets();
    std::mt19937 random(21);
    for (const std::size_t m : edge_lengths()) {
        for (int kind = 0; kind < 3; ++kind) {
            if (kind != 0 && m % 7 != 0 && m < 9995) continue;  // the uniform kinds now and then
            const Bytes stream = test::literal_stream(bytes_of_kind(m, kind, random));
            for (const std::uint32_t number : {2u, 3u, 4u, 5u, 6u, 10u, 11u, 12u}) {
                SCOPED_TRACE("codec " + std::to_string(number) + ", m " + std::to_string(m) +
                             ", kind " + std::to_string(kind));
                const test::ReferenceBlock reference = test::reference_codec(number, stream);
                ASSERT_EQ(static_cast<std::size_t>(reference.length), m);
                std::vector<std::uint8_t> portable;
                {
                    TargetChoice choice(targets.back());
                    portable = run_codec(number, stream);
                }
                ASSERT_EQ(portable, reference.block) << "portable";
                for (const KernelTarget& target : wide_targets()) {
                    TargetChoice choice(target);
                    ASSERT_EQ(run_codec(number, stream), portable) << target.name;
                }
            }
        }
    }
}

// bytes[i] += bytes[i - 1] for i from `start` on, one at a time.
void plain_sum(Bytes& bytes, std::size_t start, std::size_t length) {
    for (std::size_t i = start; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(bytes[i] + bytes[i - 1]);
}

// running_sum from 1 and from 2 and the front end's sums, called as they are, with bytes after
// the length that must stay as they are.
TEST(KernelTargets, RunningSumsOnEveryPath) {
    std::mt19937 random(22);
    for (const KernelTarget& target : kernel_targets()) {
        TargetChoice choice(target);
        for (const std::size_t length : edge_lengths()) {
            const Bytes bytes = bytes_of_kind(length + 40, length % 5 == 4 ? 1 : 0, random);
            SCOPED_TRACE(target.name + ", length " + std::to_string(length));
            for (const std::int32_t start : {1, 2}) {
                Bytes summed = bytes;
                Bytes expected = bytes;
                running_sum(summed.data(), start, static_cast<std::int32_t>(length));
                plain_sum(expected, static_cast<std::size_t>(start), length);
                ASSERT_EQ(summed, expected) << "from " << start;
            }
            Bytes both = bytes;
            Bytes expected = bytes;
            front_end_sums(both.data(), static_cast<std::int32_t>(length));
            plain_sum(expected, 2, length);
            plain_sum(expected, 1, length);
            ASSERT_EQ(both, expected) << "front end";
        }
    }
}

// The widening of e bytes of every edge length and some longer, at offsets 0 to 3 in a sound
// that ends right after them or runs on for a byte or two, against the rule and the portable
// path.
TEST(KernelTargets, WideningOnEveryPath) {
    const std::vector<KernelTarget> targets = kernel_targets();
    std::mt19937 random(23);
    std::vector<std::size_t> lengths = edge_lengths();
    for (std::size_t n : {30'000u, 65'537u, 250'001u}) lengths.push_back(n);
    for (const std::size_t length : lengths) {
        for (std::size_t offset = 0; offset < 4; ++offset) {
            for (const std::size_t after : {0u, 1u, 2u}) {
                SCOPED_TRACE("length " + std::to_string(length) + ", offset " + std::to_string(offset) +
                             ", bytes after " + std::to_string(after));
                const Bytes bytes = bytes_of_kind(offset + length + after, 0, random);
                const Bytes expected = test::widened_12bit(bytes, offset, length);
                // Exact-size heap copies, so that the sanitizer builds see any access past them.
                const auto sound = std::make_unique<std::uint8_t[]>(bytes.size());
                std::copy(bytes.begin(), bytes.end(), sound.get());
                const std::size_t total = 4 * length / 3 + 3;
                Bytes portable;
                for (auto target = targets.rbegin(); target != targets.rend(); ++target) {
                    TargetChoice choice(*target);
                    const auto out = std::make_unique<std::uint8_t[]>(total);
                    std::fill(out.get(), out.get() + total, 0xEE);
                    widen_12bit({sound.get(), bytes.size()}, offset, static_cast<std::uint32_t>(length), out.get());
                    const Bytes got(out.get(), out.get() + total);
                    if (portable.empty()) {
                        ASSERT_EQ(got, expected) << target->name;
                        portable = got;
                    }
                    ASSERT_EQ(got, portable) << target->name;
                }
            }
        }
    }
}

}  // namespace
}  // namespace zel
