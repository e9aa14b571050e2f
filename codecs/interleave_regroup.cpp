#include "codecs/interleave_regroup.h"

#include <cstddef>
#include <cstring>

#include "codecs/regroup.h"

namespace zel {

namespace {

bool is_block_length(std::int32_t m) {
    return m > 0 && static_cast<std::size_t>(m) <= block_size;
}

// Builds the interleaved copy of the block in the scratch area and returns it.
const std::uint8_t* interleaved_copy(const BlockBuffer& block, std::int32_t m,
                                     CodecScratch& scratch) {
    interleave_thirds(block, m, scratch.bytes.data());
    return scratch.bytes.data();
}

}  // namespace

void interleave_thirds(const BlockBuffer& block, std::int32_t m, std::uint8_t* copy) {
    if (m < 0 || static_cast<std::size_t>(m) > block_size) return;
    const std::size_t size = static_cast<std::size_t>(m);
    const std::size_t third = size / 3;
    const std::uint8_t* even = block.data();
    const std::uint8_t* odd = block.data() + third;
    for (std::size_t c = 0; c < third; ++c) {
        copy[2 * c] = even[c];
        copy[2 * c + 1] = odd[c];
    }
    // The last third and the one or two bytes after it stay where they are.
    std::memcpy(copy + 2 * third, block.data() + 2 * third, size - 2 * third);
    copy[size] = 0;
}

void regroup_interleaved_first_byte(BlockBuffer& block, std::int32_t m, CodecScratch& scratch) {
    if (!is_block_length(m)) return;
    const std::size_t size = static_cast<std::size_t>(m);
    const std::size_t n = 2 * size / 3;
    const std::uint8_t* copy = interleaved_copy(block, m, scratch);
    place_samples_group_start(copy, size, block.data());
    if (n >= 1) {
        // Closing fix-up: the high nibble of the first nibble byte, which no sample takes, goes
        // into the high half of the last group's last stored byte.
        std::uint8_t& last = block[(3 * n - 3) / 2 + 1];
        last = static_cast<std::uint8_t>(last | (copy[n] & 0xF0u));
    }
}

void regroup_interleaved_middle_byte(BlockBuffer& block, std::int32_t m, CodecScratch& scratch) {
    if (!is_block_length(m)) return;
    const std::uint8_t* copy = interleaved_copy(block, m, scratch);
    // For m % 3 == 0 this stores byte m as well; m is then below block_size.
    place_samples_group_middle(copy, static_cast<std::size_t>(m), block.data());
}

void regroup_interleaved_last_byte(BlockBuffer& block, std::int32_t m, CodecScratch& scratch) {
    if (!is_block_length(m)) return;
    const std::uint8_t* copy = interleaved_copy(block, m, scratch);
    place_samples_group_end(copy, static_cast<std::size_t>(m), block.data());
}

}  // namespace zel
