/*
 * Builds the names that unfinished output files carry and takes them apart again. temporary_name
 * puts host, process and count behind the name, and process_of_temporary takes them off from the
 * end, because the name may hold dots of its own. This needs a host part without dots, as
 * temporary_host_part makes it.
 */
#include "io/temporary_names.h"

#include <algorithm>
#include <climits>
#include <string_view>

namespace zel {

std::string temporary_host_part(const std::string& host_name) {
    std::string part;
    for (const char c : host_name) {
        if (part.size() >= 64) break;
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-';
        part += kept ? c : '_';
    }
    return part.empty() ? "host" : part;
}

std::string temporary_name(const std::string& name, const std::string& host_part,
                           std::int64_t process, unsigned count) {
    const std::string ending =
        "." + host_part + "." + std::to_string(process) + "." + std::to_string(count) + ".tmp";
    constexpr std::size_t longest_name = 255;
    // The longest ending, with a 20-character process and a 10-digit count, takes 101 bytes, so at
    // least 153 remain for the name and the unsigned subtraction does not wrap.
    const std::size_t room = longest_name - 1 - ending.size();  // the host part is at most 64
    return "." + name.substr(0, std::max<std::size_t>(room, 1)) + ending;
}

namespace {

bool all_digits(const std::string& text) {
    // Eighteen digits fit a long long, so std::stoll below cannot throw.
    if (text.empty() || text.size() > 18) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::int64_t process_of_temporary(const std::string& name, const std::string& host_part) {
    constexpr std::string_view ending = ".tmp";
    if (name.size() < 2 || name[0] != '.' || !name.ends_with(ending)) return 0;
    std::string rest = name.substr(0, name.size() - ending.size());
    // From the end: the count, the process, the host; a name of at least one byte before them.
    std::string parts[3];
    for (std::string& part : parts) {
        const std::size_t dot = rest.rfind('.');
        if (dot == std::string::npos || dot == 0) return 0;
        part = rest.substr(dot + 1);
        rest.erase(dot);
    }
    // For ".a.wav.pc.12.0.tmp" the parts are 0, 12 and pc, and ".a.wav" is left; its leading dot
    // is why 2 bytes are the least.
    if (rest.size() < 2 || !all_digits(parts[0]) || !all_digits(parts[1]) || parts[2] != host_part) {
        return 0;
    }
    const long long process = std::stoll(parts[1]);
    return process > 0 && process <= INT_MAX ? process : 0;
}

}  // namespace zel
