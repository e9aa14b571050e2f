// Two bundles compared record by record, as zelbundle diff does: records paired by name (the
// first record of a name in one with the first of that name in the other, and so on), and for
// each pair whether its entry's bytes are the same, its sound is, or what changed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zelmusic/bundle.h"
#include "zelmusic/export.h"
#include "zelmusic/inspect.h"

namespace zelmusic {

enum class RecordDifference : std::uint8_t {
    same_bytes = 0,  // the entries' bytes are the same: the "COMP" header, and each block's size,
                     // codec, fourth number and payload (where the payloads lie aside)
    same_sound = 1,  // stored otherwise, the entries assemble to the same sound (or fail alike)
    changed = 2,     // `changes` says what
    removed = 3,     // a record of the first bundle only
    added = 4,       // a record of the second bundle only
};

// What differs between two entries whose sounds differ.
struct SoundChanges {
    bool outcome = false;  // one extracts and the other does not, or they fail otherwise
    bool form = false;     // rate, channels or bits per sample
    bool length = false;   // their frames
    bool size = false;     // their blocks or the bytes of their payloads
    bool chunks = false;   // the chunks before "DATA" (tags, lengths and their order)
    bool samples = false;  // a sample differs where both have one, or one is longer
    std::uint64_t first_frame = 0;  // samples: the first frame in which they differ
    bool bytes = false;    // the assembled sounds differ (whatever else is told)
    std::uint64_t first_byte = 0;   // bytes: the first byte in which they differ
};

struct RecordDiff {
    RecordDifference difference = RecordDifference::same_bytes;
    std::string name;                // Record::name
    std::int64_t first_index = -1;   // the record in the first bundle; -1 for added
    std::int64_t second_index = -1;  // in the second; -1 for removed
    EntryInspection first;           // the look at each entry there is (inspect_entry)
    EntryInspection second;
    SoundChanges changes;            // changed
};

enum class DiffStatus : std::uint8_t {
    ok = 0,
    too_many_records = 1,  // a bundle has more than max_whole_directory_records records
    unreadable = 2,        // a bundle could not be read as its size promised (`second` says which)
};

struct DiffResult {
    DiffStatus status = DiffStatus::ok;
    bool second = false;  // too_many_records, unreadable: the second bundle (else the first)
    std::uint64_t counts[5] = {};  // records of each RecordDifference
    bool same = true;     // every record's bytes the same, none added or removed
};

// Every record of `first` paired with `second`'s, in the first's order, then the records that
// only `second` has, in its order, each to `visit`.
ZELMUSIC_EXPORT DiffResult diff_bundles(Bundle& first, Bundle& second,
                                        const std::function<void(const RecordDiff& record)>& visit);

}  // namespace zelmusic
