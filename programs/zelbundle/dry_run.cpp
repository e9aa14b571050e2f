/*
 * Builds and prints the table of what a bundle would hold if it were written. made_row fills a row
 * from the facts of a newly made sound, kept_row from the inspection of an existing entry, and
 * print_dry_run prints the collected rows followed by a total for each action. A rate or channel
 * count of 0 in a row stands for "not known" and is printed as "-".
 */
#include "programs/zelbundle/dry_run.h"

#include <cstdio>
#include <map>

#include "frontend/console_text.h"

namespace zel {

namespace {

std::string channels_word(std::uint32_t channels) {
    return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels";
}

// The rate is tested first because it divides: 77175 frames at 22050 Hz give "3.500", and a rate
// of 0 gives "-".
std::string seconds(std::uint64_t frames, std::uint32_t rate) {
    return rate == 0 ? std::string("-") : text_of("%.3f", static_cast<double>(frames) / rate);
}

}  // namespace

DryRunRow made_row(std::size_t index, const char* action, const std::string& name,
                   const zelmusic::SoundFacts& made, const std::string& from) {
    // The values are matched to DryRunRow's fields by position, so their order must stay that of
    // the struct.
    return {index, action, made.form.sample_rate, made.form.channels, made.form.frames, made.blocks,
            made.bytes, name, from};
}

DryRunRow kept_row(std::size_t index, const char* action, const std::string& name,
                   const zelmusic::EntryInspection& entry) {
    // Rate, channels and frames start at 0 and stay so for an entry whose status is not ok, while
    // its blocks and bytes are still shown. The source is left empty.
    DryRunRow row{index, action, 0, 0, 0, entry.block_count, entry.compressed_bytes, name, {}};
    if (entry.status == zelmusic::EntryStatus::ok) {
        row.sample_rate = entry.sound.sample_rate;
        row.channels = entry.sound.channels;
        row.frames = entry.sound.frame_count;
    }
    return row;
}

// Gives an empty string for an entry that does not extract, so a caller can tell it from a real
// form.
std::string form_of(const zelmusic::EntryInspection& entry) {
    if (entry.status != zelmusic::EntryStatus::ok) return {};
    const zelmusic::SoundInfo& sound = entry.sound;
    return text_of("%u Hz %s %s s", sound.sample_rate, channels_word(sound.channels).c_str(),
                   seconds(sound.frame_count, sound.sample_rate).c_str());
}

void print_dry_run(const DryRun& dry_run, const std::string& output, std::uint64_t bytes) {
    std::printf("index  action      seconds   rate ch  blocks      bytes  name           from\n");
    // An ordered map, so the totals come out sorted by action and not in row order: rows "b", "a",
    // "b" give "1 a, 2 b".
    std::map<std::string, std::size_t> actions;
    for (const DryRunRow& row : dry_run.rows) {
        ++actions[row.action];
        // The name padded to its column only when the source follows it.
        const std::string name = row.from.empty() ? row.name : text_of("%-13s  %s", row.name.c_str(), row.from.c_str());
        std::printf("%5zu  %-9s %9s %6s %2s %7zu %10llu  %s\n", row.index, row.action.c_str(),
                    seconds(row.frames, row.sample_rate).c_str(),
                    row.sample_rate == 0 ? "-" : std::to_string(row.sample_rate).c_str(),
                    row.channels == 0 ? "-" : std::to_string(row.channels).c_str(), row.blocks,
                    static_cast<unsigned long long>(row.bytes), name.c_str());
    }
    std::string counts;
    for (const auto& [action, count] : actions) {
        counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " + action;
    }
    // The size is the caller's `bytes`, not a sum of the rows; the entry count is the number of
    // rows.
    std::printf("\"%s\" would be %llu bytes, %zu entries (%s); nothing written (--dry-run)\n",
                printable_name(output).c_str(), static_cast<unsigned long long>(bytes),
                dry_run.rows.size(), counts.c_str());
}

}  // namespace zel
