// read_manifest_text on any text: it reads what reading the text as one JSON document reads,
// every problem is about the manifest or one of its records,
// every record read is whole (its name bytes, a file and a sound start for one from its file),
// and what is read, written again with the manifest writer, reads back as the same records with
// no problem.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <zelmusic/manifest.h>

#include "api/manifest_reading.h"
#include "fuzz/fuzz_support.h"

namespace {

// Runs on what the record-at-a-time reader gave, before the caller looks at the problems, so these
// rules hold for a manifest read with problems as well as for one read with none.
void check_records(const zelmusic::ManifestRead& read) {
    // Starting at -1 lets a first index of 0 pass. Indexes must rise strictly but may skip: 0, 2,
    // 5 passes, while 0, 2, 2 fails at the repeated 2.
    std::int64_t last = -1;
    for (const zelmusic::ManifestRecord& record : read.manifest.records) {
        ZEL_FUZZ_CHECK(static_cast<std::int64_t>(record.index) > last);
        last = static_cast<std::int64_t>(record.index);
        ZEL_FUZZ_CHECK(record.name_bytes.size() == 8 && record.extension_bytes.size() == 4);
        if (record.from_file) {
            // The order matters: the sound, then its tag, must be seen to be there before the
            // tag's size is read. A record not from its file is held to none of this.
            ZEL_FUZZ_CHECK(!record.file.empty() && record.sound && record.sound->sound_tag &&
                           record.sound->sound_tag->size() == 16);
        }
    }
    for (const zelmusic::ManifestProblem& problem : read.problems) {
        ZEL_FUZZ_CHECK(problem.record >= -1);
        // A problem with record -1 belongs to no single record and has to stand alone: beside a
        // problem of record 3 the size would be 2 and the check fails.
        if (problem.record == -1) ZEL_FUZZ_CHECK(read.problems.size() == 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Every read here is given the same folder, so the file paths of two reads can be compared
    // directly.
    const zelmusic::ManifestRead read = zelmusic::read_manifest_text(text, "/m");
    check_records(read);
    // Read a record at a time, the manifest gives what it gives read as one document, but where
    // a bound of what is read as values stopped it (the whole document has none).
    for (const zelmusic::ManifestProblem& problem : read.problems) {
        if (problem.kind == zelmusic::ManifestProblemKind::too_deep ||
            problem.kind == zelmusic::ManifestProblemKind::too_many_values) {
            // Stopping at a bound must leave that one problem and no records, not a half-read
            // list. The comparison is then skipped, since the whole read has no such bound and may
            // go on to give records.
            ZEL_FUZZ_CHECK(read.problems.size() == 1 && read.manifest.records.empty());
            return 0;
        }
    }
    ZEL_FUZZ_CHECK(read.problems.size() <= zelmusic::max_manifest_problems);
    const zelmusic::ManifestRead whole = zelmusic::api::read_manifest_whole(text, "/m");
    // The counts must agree first, because the loop below runs to one list's size and uses the
    // same index in the other.
    ZEL_FUZZ_CHECK(whole.problems.size() == read.problems.size() &&
                   whole.problems_left_out == read.problems_left_out);
    for (std::size_t i = 0; i < whole.problems.size(); ++i) {
        const zelmusic::ManifestProblem& a = whole.problems[i];
        const zelmusic::ManifestProblem& b = read.problems[i];
        ZEL_FUZZ_CHECK(a.kind == b.kind && a.record == b.record && a.key == b.key && a.limit == b.limit);
    }
    ZEL_FUZZ_CHECK(whole.manifest.bundle == read.manifest.bundle &&
                   whole.manifest.bundle_bytes == read.manifest.bundle_bytes &&
                   whole.manifest.first_word == read.manifest.first_word &&
                   whole.manifest.records.size() == read.manifest.records.size());
    for (std::size_t i = 0; i < whole.manifest.records.size(); ++i) {
        const zelmusic::ManifestRecord& a = whole.manifest.records[i];
        const zelmusic::ManifestRecord& b = read.manifest.records[i];
        ZEL_FUZZ_CHECK(a.index == b.index && a.name == b.name && a.name_bytes == b.name_bytes &&
                       a.extension_bytes == b.extension_bytes && a.offset == b.offset &&
                       a.second == b.second && a.file == b.file && a.from_file == b.from_file &&
                       a.comp_header == b.comp_header);
        // Both must have a sound or both lack one, so that testing a.sound alone is enough before
        // b.sound is dereferenced.
        ZEL_FUZZ_CHECK(a.sound.has_value() == b.sound.has_value());
        if (a.sound) {
            ZEL_FUZZ_CHECK(a.sound->sound_tag == b.sound->sound_tag && a.sound->chunks.size() == b.sound->chunks.size());
            for (std::size_t k = 0; k < a.sound->chunks.size(); ++k) {
                ZEL_FUZZ_CHECK(a.sound->chunks[k].bytes == b.sound->chunks[k].bytes);
            }
        }
    }
    // Only text read with no problem goes on to be written and read again.
    if (!read.problems.empty()) return 0;

    const std::string path = "/m/manifest.json";
    std::string again = zelmusic::manifest_start_text(path, read.manifest);
    for (std::size_t i = 0; i < read.manifest.records.size(); ++i) {
        zelmusic::ManifestRecord record = read.manifest.records[i];
        // The copy is renumbered by its place in the list, so records read as 2 and 5 are written
        // as 0 and 1. That is why the last loop doesn't compare indexes.
        record.index = i;
        // The last argument is true for the first record alone. With no records the text is just
        // the start and the end.
        again += zelmusic::manifest_record_text(path, record, i == 0);
    }
    again += zelmusic::manifest_end_text();
    const zelmusic::ManifestRead back = zelmusic::read_manifest_text(again, "/m");
    ZEL_FUZZ_CHECK(back.problems.empty());
    ZEL_FUZZ_CHECK(back.manifest.records.size() == read.manifest.records.size());
    ZEL_FUZZ_CHECK(back.manifest.bundle_bytes == read.manifest.bundle_bytes &&
                   back.manifest.first_word == read.manifest.first_word);
    for (std::size_t i = 0; i < back.manifest.records.size(); ++i) {
        const zelmusic::ManifestRecord& first = read.manifest.records[i];
        const zelmusic::ManifestRecord& second = back.manifest.records[i];
        ZEL_FUZZ_CHECK(first.name_bytes == second.name_bytes && first.extension_bytes == second.extension_bytes &&
                       first.offset == second.offset && first.second == second.second &&
                       first.from_file == second.from_file && first.comp_header == second.comp_header);
        // check_records has already shown that a record from its file has a sound, which is what
        // allows first.sound to be dereferenced here.
        if (first.from_file) {
            ZEL_FUZZ_CHECK(first.sound->sound_tag == second.sound->sound_tag &&
                           first.sound->chunks.size() == second.sound->chunks.size());
        }
    }
    return 0;
}
