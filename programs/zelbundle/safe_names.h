// The library's safe file names (listing/safe_names.h), for extract --names until it moves to
// the public call (zelmusic/names.h).
#pragma once

#include "listing/safe_names.h"
