#include "writer/difference.h"

namespace zel {

void difference(std::span<std::uint8_t> bytes, std::size_t start) {
    if (start == 0) start = 1;  // byte 0 has no byte before it
    for (std::size_t i = bytes.size(); i > start; --i) {
        bytes[i - 1] = static_cast<std::uint8_t>(bytes[i - 1] - bytes[i - 2]);
    }
}

void difference_one_sum(std::span<std::uint8_t> bytes) { difference(bytes, 1); }

// The front end sums from 2, then from 1; undoing them takes the second one off first.
void difference_front_end(std::span<std::uint8_t> bytes) {
    difference(bytes, 1);
    difference(bytes, 2);
}

}  // namespace zel
