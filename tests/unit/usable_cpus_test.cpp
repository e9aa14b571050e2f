// The CPUs the process may use: a cgroup's cpu.max and the process's cgroup path as the kernel
// writes them, and the affinity mask followed when it changes.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <string>
#include <thread>

#include "bundle/entry_workers.h"
#include "bundle/usable_cpus.h"

namespace zel {
namespace {

TEST(UsableCpus, QuotaOfCpuMax) {
    const struct {
        const char* text;
        unsigned cpus;
    } cases[] = {
        {"max 100000\n", 0},       // no limit
        {"200000 100000\n", 2},
        {"150000 100000\n", 2},    // part of a CPU counts as one
        {"50000 100000\n", 1},
        {"100000 100000", 1},
        {"1600000 100000\n", 16},
        {"", 0},                   // no file
        {"200000\n", 0},
        {"0 100000\n", 0},
        {"200000 0\n", 0},
        {"-1 100000\n", 0},
        {"2x 100000\n", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(cpus_of_quota(c.text), c.cpus) << '"' << c.text << '"';
}

TEST(UsableCpus, CgroupPathOfTheProcess) {
    EXPECT_EQ(cgroup_v2_path("0::/system.slice/build.service\n"), "/system.slice/build.service");
    EXPECT_EQ(cgroup_v2_path("0::/\n"), "");
    // A v1 hierarchy's lines before the v2 one.
    EXPECT_EQ(cgroup_v2_path("12:cpu,cpuacct:/docker/abc\n0::/docker/abc\n"), "/docker/abc");
    EXPECT_EQ(cgroup_v2_path("12:cpu,cpuacct:/docker/abc\n"), "");
    EXPECT_EQ(cgroup_v2_path(""), "");
}

TEST(UsableCpus, FollowTheAffinityMask) {
    const unsigned all = usable_cpus();
    EXPECT_GE(all, 1u);
    EXPECT_EQ(machine_workers(), std::min(all, default_workers));
#if defined(__linux__)
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    std::size_t first_cpu = 0;
    while (!CPU_ISSET(first_cpu, &before)) ++first_cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first_cpu, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(usable_cpus(), 1u);
    EXPECT_EQ(machine_workers(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(usable_cpus(), all);
#endif
}

}  // namespace
}  // namespace zel
