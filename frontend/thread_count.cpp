#include "frontend/thread_count.h"

namespace zel {

bool parse_thread_count(std::string_view text, unsigned& count) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
    // Leading zeros count for nothing; past 3 digits every count gives the library's most.
    const std::size_t digits = text.find_first_not_of('0');
    if (digits == std::string_view::npos) {
        count = 0;
        return true;
    }
    if (text.size() - digits > 3) {
        count = 1000;
        return true;
    }
    count = 0;
    for (const char c : text.substr(digits)) count = 10 * count + static_cast<unsigned>(c - '0');
    return true;
}

}  // namespace zel
