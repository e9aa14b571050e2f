// A count of threads as the programs take it: zelbundle's -j N and zelextract's ZEL_THREADS.
#pragma once

#include <string_view>

namespace zel {

// Decimal digits alone into `count` (0 stands for the machine's cores, and every count past the
// most the library starts gives that most: zelmusic::thread_count). False for anything else.
bool parse_thread_count(std::string_view text, unsigned& count);

}  // namespace zel
