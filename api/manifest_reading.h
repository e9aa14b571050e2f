// The manifest read as one whole JSON document, as read_manifest_text read it before it read the
// records one at a time: for the fuzz target that compares the two.
#pragma once

#include <string>
#include <string_view>

#include "zelmusic/manifest.h"

namespace zelmusic::api {

ManifestRead read_manifest_whole(std::string_view text, const std::string& folder);

}  // namespace zelmusic::api
