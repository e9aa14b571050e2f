// The zelmusic library: read, extract and write ZEL music bundles. See docs/library.md.
#pragma once

#include "zelmusic/bundle.h"
#include "zelmusic/diagnostic.h"
#include "zelmusic/diff.h"
#include "zelmusic/extract.h"
#include "zelmusic/manifest.h"
#include "zelmusic/pack.h"
#include "zelmusic/files.h"
#include "zelmusic/folders.h"
#include "zelmusic/inspect.h"
#include "zelmusic/names.h"
#include "zelmusic/text.h"
#include "zelmusic/sound_notes.h"
#include "zelmusic/sound_source.h"
#include "zelmusic/status_names.h"
#include "zelmusic/wav_layout.h"
#include "zelmusic/version.h"
