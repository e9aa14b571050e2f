// pack and replace --dry-run: the table of what would be written, a row per entry, and the size
// the bundle would have; nothing is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zelmusic/inspect.h>
#include <zelmusic/pack.h>

namespace zel {

struct DryRunRow {
    std::size_t index = 0;
    std::string action;  // "new", "kept", "replaced", "carried"
    std::uint32_t sample_rate = 0;  // 0 when not known (an entry that does not extract)
    std::uint32_t channels = 0;
    std::uint64_t frames = 0;
    std::size_t blocks = 0;
    std::uint64_t bytes = 0;  // of its payloads
    std::string name;         // the record's, printable
    std::string from;         // the sound file, printable, and what it replaces; or ""
};

struct DryRun {
    bool on = false;
    std::vector<DryRunRow> rows;
};

// A row of a sound made from a file, from what the library said of it.
DryRunRow made_row(std::size_t index, const char* action, const std::string& name,
                   const zelmusic::SoundFacts& made, const std::string& from);

// A row of an entry kept as it is, from the look at it.
DryRunRow kept_row(std::size_t index, const char* action, const std::string& name,
                   const zelmusic::EntryInspection& entry);

// "22050 Hz stereo 3.500 s" of the entry looked at; "" when its sound is not known.
std::string form_of(const zelmusic::EntryInspection& entry);

// The table on standard output, then the line that says what would be written to `output`.
void print_dry_run(const DryRun& dry_run, const std::string& output, std::uint64_t bytes);

}  // namespace zel
