// The bundle that zelbundle's list and test read when none is named, until they take the public
// zelmusic::bundle_file_name; nothing else of the extractor's job is in the library.
#pragma once

namespace zel {

inline constexpr const char* bundle_file_name = "zelmusic.bun";

}  // namespace zel
