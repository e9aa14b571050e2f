// The running sums that codecs 2 and 3, and the regrouping codecs after them, run on the
// decompressor's output to undo a difference coding. Both take the widest path that the CPU
// runs (codecs/kernel_target.h).
#pragma once

#include <cstdint>

namespace zel {

// For i from `start` to `length - 1`, bytes[i] += bytes[i - 1] (mod 256), each sum using the
// byte before it as already updated. Nothing changes when length <= start.
void running_sum(std::uint8_t* bytes, std::int32_t start, std::int32_t length);

// The codec 3 front end's sums over the first `length` bytes: a running sum from index 2, then
// one from index 1, done in one walk. Nothing changes when length < 2.
void front_end_sums(std::uint8_t* bytes, std::int32_t length);

}  // namespace zel
