// Which code runs the wide kernels: the running sums, the 12-bit regroupings and the widening of
// 12-bit samples. Each is written once over Highway's portable vectors and compiled for several
// instruction sets (codecs/wide_targets.h); the first call picks the widest that the CPU runs.
// Where none of them runs, and in a build without Highway (ZEL_WIDE_KERNELS off), the portable
// C++ code runs instead. Every path gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel {

struct KernelTarget {
    std::int64_t id = 0;  // Highway's bit for the instruction set (0 in a build without Highway)
    std::string name;     // "AVX2", "SSE4", "NEON", ... or "portable"
};

// Every path that this CPU runs, the widest first and the portable path last. While a path is
// chosen with use_kernel_target, the list is narrowed to it: take the list before choosing.
std::vector<KernelTarget> kernel_targets();

// The path that the kernels take now.
KernelTarget current_kernel_target();

// For the tests and the benchmarks: from now on the kernels take `target`, one of
// kernel_targets(), until reset_kernel_target() gives them the widest again. Not to be called
// while another thread may run a kernel.
void use_kernel_target(const KernelTarget& target);
void reset_kernel_target();

}  // namespace zel
