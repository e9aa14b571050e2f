/*
 * Works out a CPU count from three sources, tried in a fixed order. The affinity mask gives the
 * first figure, and the tightest cgroup v2 quota can only lower it or stand in when the mask is
 * unknown. The hardware count is asked last. Throughout, 0 means "not known" or "no limit", so a
 * file that cannot be read drops out of the result instead of failing it.
 */
#include "bundle/usable_cpus.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <thread>

namespace zel {

namespace {

bool parse_number(std::string_view text, unsigned long long& value) {
    if (text.empty()) return false;
    // The whole text must be digits: "max" fails at once, and "100000 5" fails because parsing
    // stops before the end.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// The whole of a small file, "" when it cannot be read.
std::string file_text(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

unsigned affinity_cpus() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return 0;  // not known
}

// The fewest CPUs that the quotas of the process's cgroup and those above it allow, 0 for none.
unsigned quota_cpus() {
    const std::string root = "/sys/fs/cgroup";
    std::string path = cgroup_v2_path(file_text("/proc/self/cgroup"));
    unsigned fewest = 0;
    for (;;) {
        // For "/a/b" the loop reads the limits of "/a/b", "/a" and then the root, where the path
        // is empty.
        const unsigned cpus = cpus_of_quota(file_text(root + path + "/cpu.max"));
        if (cpus != 0 && (fewest == 0 || cpus < fewest)) fewest = cpus;
        const std::size_t slash = path.rfind('/');
        if (path.empty() || slash == std::string::npos) break;
        path.resize(slash);
    }
    return fewest;
}

}  // namespace

unsigned cpus_of_quota(std::string_view cpu_max) {
    while (!cpu_max.empty() && (cpu_max.back() == '\n' || cpu_max.back() == ' ')) cpu_max.remove_suffix(1);
    const std::size_t space = cpu_max.find(' ');
    if (space == std::string_view::npos) return 0;
    unsigned long long quota = 0;
    unsigned long long period = 0;
    if (!parse_number(cpu_max.substr(0, space), quota) || !parse_number(cpu_max.substr(space + 1), period) ||
        quota == 0 || period == 0) {
        return 0;  // "max": no limit; anything else is not a quota
    }
    // Rounds up without adding before the division, which could overflow: 150000 / 100000 is 1,
    // plus 1 for the remainder.
    const unsigned long long cpus = quota / period + (quota % period != 0 ? 1 : 0);
    // The cap keeps a huge quota from being truncated by the narrowing cast.
    return static_cast<unsigned>(std::min<unsigned long long>(cpus, 1u << 20));
}

std::string cgroup_v2_path(std::string_view proc_self_cgroup) {
    while (!proc_self_cgroup.empty()) {
        const std::size_t end = std::min(proc_self_cgroup.find('\n'), proc_self_cgroup.size());
        const std::string_view line = proc_self_cgroup.substr(0, end);
        if (line.starts_with("0::/")) {
            std::string path(line.substr(3));
            // The root becomes "", so the caller's path + "/cpu.max" has one slash.
            if (path == "/") path.clear();
            return path;
        }
        // The last line may have no newline, so end + 1 could pass the end of the text.
        proc_self_cgroup.remove_prefix(std::min(end + 1, proc_self_cgroup.size()));
    }
    return {};
}

unsigned usable_cpus() {
    unsigned cpus = affinity_cpus();
    const unsigned quota = quota_cpus();
    if (quota != 0 && (cpus == 0 || quota < cpus)) cpus = quota;
    if (cpus == 0) cpus = std::thread::hardware_concurrency();
    // hardware_concurrency may itself return 0.
    return std::max(cpus, 1u);
}

}  // namespace zel
