// The CPUs that this process may run on: those of its affinity mask, fewer when its cgroup's CPU
// quota allows less time than that many CPUs have.
#pragma once

#include <string>
#include <string_view>

namespace zel {

// The CPUs that a cgroup's cpu.max allows: its quota over its period ("200000 100000" is 2,
// "150000 100000" rounds up to 2), 0 for no limit ("max 100000") and for text that is not a
// quota and a period.
unsigned cpus_of_quota(std::string_view cpu_max);

// The cgroup v2 path of the process from /proc/self/cgroup's text (its line "0::PATH"), "" when
// there is none.
std::string cgroup_v2_path(std::string_view proc_self_cgroup);

// The CPUs the process may use now: its affinity mask's (where sched_getaffinity exists), at most
// what the quota of its cgroup and of each cgroup above it allows; where neither is known, the
// hardware's count. At least 1.
unsigned usable_cpus();

}  // namespace zel
