// What list and test share: the bundle opened through the library with its problems said in
// zelbundle's words, and the words for a walk of its records that ends early.
#pragma once

#include <cstdint>
#include <string>

#include "zelmusic/bundle.h"
#include "zelmusic/inspect.h"

namespace zel {

// Opens `path`; what is wrong with it is said on standard error. Null when it cannot be read;
// `records_cut` when its directory is cut short (said, and the records that fit are read).
zelmusic::BundlePtr open_for_reading(const std::string& path, bool& records_cut);

// That the bundle could not be read (it changed since it was opened).
void report_unreadable(const std::string& path);

// Why a walk of the records of `path` ended before the last: the record that could not be read,
// or the entries that were too many to keep track of. Nothing for done or stopped.
void report_walk_end(const std::string& path, const zelmusic::WalkResult& result);

// That `what` takes at most max_whole_directory_records records and `path` has `records`;
// `instead` (in brackets after it) says what works without it.
void report_whole_directory_bound(const std::string& path, std::uint64_t records, const char* what,
                                  const char* instead);

}  // namespace zel
