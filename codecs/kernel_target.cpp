#include "codecs/kernel_target.h"

#if ZEL_WIDE_KERNELS
#include "codecs/wide_targets.h"
#include "hwy/targets.h"
#endif

namespace zel {

#if ZEL_WIDE_KERNELS

namespace {

// Highway's fallback, for a CPU that runs none of the instruction sets, is where each kernel
// calls its portable code.
constexpr std::int64_t fallback_targets = HWY_EMU128 | HWY_SCALAR;

KernelTarget target_of(std::int64_t id) {
    return {id, (id & fallback_targets) != 0 ? "portable" : hwy::TargetName(id)};
}

}  // namespace

std::vector<KernelTarget> kernel_targets() {
    // Highway lists the widest first; its fallback has the highest bit of all.
    std::vector<KernelTarget> targets;
    for (const std::int64_t id : hwy::SupportedAndGeneratedTargets()) targets.push_back(target_of(id));
    return targets;
}

KernelTarget current_kernel_target() {
    const std::int64_t targets = hwy::SupportedTargets() & HWY_TARGETS;
    return target_of(targets & -targets);
}

void use_kernel_target(const KernelTarget& target) { hwy::SetSupportedTargetsForTest(target.id); }

void reset_kernel_target() { hwy::SetSupportedTargetsForTest(0); }

#else

std::vector<KernelTarget> kernel_targets() { return {current_kernel_target()}; }

KernelTarget current_kernel_target() { return {0, "portable"}; }

void use_kernel_target(const KernelTarget&) {}

void reset_kernel_target() {}

#endif

}  // namespace zel
