// The library's JSON text (listing/json_text.h), for the manifest until it moves into the library.
#pragma once

#include "listing/json_text.h"
