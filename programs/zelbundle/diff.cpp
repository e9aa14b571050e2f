/*
 * Compares two bundles and prints the result: a line for a record worth showing, then one summary
 * line. run_diff opens both bundles and hands diff_bundles a visitor, which words each RecordDiff
 * it is given with the help of the text functions above it. Those functions only read the flags,
 * indexes and inspections in the diff; no sound data is compared here. The exit status comes from
 * the returned DiffResult and from `cut`, not from what was printed, so options.quiet silences the
 * report without changing the status.
 */
#include "programs/zelbundle/diff.h"

#include <cstdio>
#include <string>

#include <zelmusic/diff.h>
#include <zelmusic/names.h>

#include "frontend/console_text.h"
#include "programs/zelbundle/reading.h"

namespace zel {

namespace {

// Only 1 and 2 have a word of their own; 0 gives "0 channels" and 6 gives "6 channels".
std::string channels_word(std::uint32_t channels) {
    return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels";
}

// "22050 Hz stereo 12-bit 77175 frames (3.500 s)", or the outcome of an entry that does not
// extract.
std::string form_text(const zelmusic::EntryInspection& entry) {
    if (entry.status != zelmusic::EntryStatus::ok) return "failed";
    const zelmusic::SoundInfo& sound = entry.sound;
    // The strings behind the c_str() calls are temporaries that live until this whole expression
    // ends, so they have to stay inside the call. A rate of 0 gives "-" instead of a division by
    // zero.
    return text_of("%u Hz %s %u-bit %llu frames (%s s)", sound.sample_rate, channels_word(sound.channels).c_str(),
                   sound.bits_per_sample, static_cast<unsigned long long>(sound.frame_count),
                   sound.sample_rate == 0 ? "-" : text_of("%.3f", static_cast<double>(sound.frame_count) / sound.sample_rate).c_str());
}

// Block count and compressed bytes describe how the entry is stored, not how it sounds, so
// run_diff also shows them for two entries with the same sound.
std::string size_text(const zelmusic::EntryInspection& entry) {
    return text_of("%zu blocks, %llu bytes", entry.block_count, static_cast<unsigned long long>(entry.compressed_bytes));
}

std::string chunks_text(const zelmusic::EntryInspection& entry) {
    std::string text;
    for (const zelmusic::SoundChunk& chunk : entry.sound.chunks) {
        // The data chunk is left out, so a sound with no other chunk reads "none".
        if (chunk.kind == zelmusic::ChunkKind::data) continue;
        text += (text.empty() ? "" : ", ") + printable(zelmusic::tag_text(chunk.tag));
        // Only chunks of kind `length` show their length field; the other kinds appear as the bare
        // tag.
        if (chunk.kind == zelmusic::ChunkKind::length) text += " " + std::to_string(chunk.length);
    }
    return text.empty() ? "none" : text;
}

// What changed of one record, in one line.
std::string changes_text(const zelmusic::RecordDiff& diff) {
    const zelmusic::SoundChanges& changes = diff.changes;
    std::string text;
    // Puts "; " before each part but the first, so the order of the calls below is the order of
    // the text.
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    // One part covers all three flags because form_text already holds outcome, rate, channels,
    // depth and frame count; a part for each would repeat it.
    if (changes.outcome || changes.form || changes.length) {
        add(form_text(diff.first) + " -> " + form_text(diff.second));
    }
    // With equal statuses the part above can read "failed -> failed", which shows no difference,
    // so this says where it lies.
    if (changes.outcome && diff.first.status == diff.second.status) add("its messages differ");
    if (changes.size) add(size_text(diff.first) + " -> " + size_text(diff.second));
    if (changes.chunks) add("chunks " + chunks_text(diff.first) + " -> " + chunks_text(diff.second));
    if (changes.samples) {
        // The frame is turned into a time with the first sound's rate: frame 11025 at 22050 Hz
        // reads "0.500 s".
        const std::uint32_t rate = diff.first.sound.sample_rate;
        add(text_of("the samples differ from %s s on (frame %llu)",
                    rate == 0 ? "-" : text_of("%.3f", static_cast<double>(changes.first_frame) / rate).c_str(),
                    static_cast<unsigned long long>(changes.first_frame)));
    }
    // A last resort, for bytes that differ when no flag tested here explains it. A changed size or
    // outcome does not suppress it.
    if (changes.bytes && !changes.form && !changes.length && !changes.chunks && !changes.samples) {
        add(text_of("the sounds' bytes differ from byte %llu on", static_cast<unsigned long long>(changes.first_byte)));
    }
    return text;
}

}  // namespace

int run_diff(const Options& options) {
    const std::string& first_path = options.operands[0];
    const std::string& second_path = options.operands[1];
    bool cut = false;
    const zelmusic::BundlePtr first = open_for_reading(first_path, cut);
    if (first == nullptr) return 2;
    const zelmusic::BundlePtr second = open_for_reading(second_path, cut);
    if (second == nullptr) return 2;

    const auto label = [](std::int64_t index, const std::string& name) {
        return text_of("entry %lld \"%s\"", static_cast<long long>(index), printable(name).c_str());
    };
    const auto visit = [&](const zelmusic::RecordDiff& diff) {
        // Returning here skips only the printing; diff_bundles still delivers the status, counts
        // and `same` used below.
        if (options.quiet) return;
        switch (diff.difference) {
            case zelmusic::RecordDifference::same_bytes:
                // Identical records are printed only when verbose; otherwise they show up just in
                // the summary's count.
                if (options.verbose) std::printf("%s: same bytes\n", label(diff.first_index, diff.name).c_str());
                return;
            case zelmusic::RecordDifference::same_sound:
                std::printf("%s: same sound, stored otherwise (%s -> %s)\n", label(diff.first_index, diff.name).c_str(),
                            size_text(diff.first).c_str(), size_text(diff.second).c_str());
                return;
            case zelmusic::RecordDifference::changed: {
                // The label carries the first bundle's index, so the second's is added only when
                // the record sits elsewhere: entry 3 against 5 gives " (entry 5 there)".
                const std::string at = diff.first_index == diff.second_index
                                           ? std::string()
                                           : text_of(" (entry %lld there)", static_cast<long long>(diff.second_index));
                std::printf("%s%s: changed: %s\n", label(diff.first_index, diff.name).c_str(), at.c_str(),
                            changes_text(diff).c_str());
                return;
            }
            case zelmusic::RecordDifference::removed:
                std::printf("%s: only in \"%s\"\n", label(diff.first_index, diff.name).c_str(),
                            printable_name(first_path).c_str());
                return;
            case zelmusic::RecordDifference::added:
                // An added record belongs to the second bundle, so its label takes second_index,
                // unlike the other cases.
                std::printf("%s: only in \"%s\"\n", label(diff.second_index, diff.name).c_str(),
                            printable_name(second_path).c_str());
                return;
        }
    };
    const zelmusic::DiffResult result = zelmusic::diff_bundles(*first, *second, visit);
    // result.second tells which bundle the failure concerns; the choice matters only in the two
    // failing cases below.
    const std::string& troubled = result.second ? second_path : first_path;
    switch (result.status) {
        case zelmusic::DiffStatus::ok: break;
        case zelmusic::DiffStatus::too_many_records:
            report_whole_directory_bound(troubled, zelmusic::record_count(result.second ? *second : *first), "diff",
                                         "list and test take any number");
            return 2;
        case zelmusic::DiffStatus::unreadable: report_unreadable(troubled); return 2;
    }
    if (!options.quiet) {
        const auto count = [&result](zelmusic::RecordDifference difference) {
            // The counts are indexed by the enumerator's numeric value, so their order must follow
            // that of RecordDifference.
            return static_cast<unsigned long long>(result.counts[static_cast<std::size_t>(difference)]);
        };
        std::printf("\"%s\" and \"%s\": %s; %llu same bytes, %llu same sound, %llu changed, %llu only in "
                    "the first, %llu only in the second\n",
                    printable_name(first_path).c_str(), printable_name(second_path).c_str(),
                    result.same ? "the same" : "they differ", count(zelmusic::RecordDifference::same_bytes),
                    count(zelmusic::RecordDifference::same_sound), count(zelmusic::RecordDifference::changed),
                    count(zelmusic::RecordDifference::removed), count(zelmusic::RecordDifference::added));
    }
    // Tested after the summary, so the comparison is still printed, but 2 takes precedence over
    // both 0 and 1.
    if (cut) return 2;  // said: the records that fit were compared
    return result.same ? 0 : 1;
}

}  // namespace zel
