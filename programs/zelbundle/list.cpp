#include "programs/zelbundle/list.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "frontend/console_text.h"
#include "programs/zelbundle/reading.h"
#include "zelmusic/inspect.h"
#include "zelmusic/names.h"
#include "zelmusic/text.h"

namespace zel {

namespace {

using zelmusic::EntryInspection;
using zelmusic::ListRow;
using zelmusic::Record;

// More codec numbers than this are cut short in a text row; the JSON has them all.
constexpr std::size_t shown_codecs = 6;

bool parsed(const EntryInspection& inspection) { return inspection.status == zelmusic::EntryStatus::ok; }

std::string number(std::uint64_t value) { return std::to_string(value); }

std::string codecs_text(const EntryInspection& inspection) {
    std::string text;
    for (std::size_t i = 0; i < inspection.codecs.size(); ++i) {
        if (i == shown_codecs) return text + ",...";
        if (i > 0) text += ',';
        text += number(inspection.codecs[i]);
    }
    return text.empty() ? "none" : text;
}

// A field of a text row: the value, or "-" when it is not known.
std::string field(bool known, const std::string& value) { return known ? value : "-"; }

// The rows of list -l: every field, the name last so that any bytes it holds keep the columns
// in line; under a row, the extractor's messages and the sound's chunks, each on a line.
void print_text_header() {
    std::printf("%5s %10s %6s %-12s %10s %10s %4s %6s %2s %9s  %-7s  %s\n", "index", "offset",
                "blocks", "codecs", "compressed", "assembled", "bits", "rate", "ch", "seconds",
                "status", "name");
}

void print_text_row(const Record& record, const EntryInspection& inspection, const ListRow& row) {
    const zelmusic::SoundInfo& sound = inspection.sound;
    const bool table = inspection.table_read;
    std::printf("%5d %10s %6s %-12s %10s %10s %4s %6s %2s %9s  %-7s  %s\n", record.index,
                number(record.offset).c_str(), field(table, number(inspection.block_count)).c_str(),
                field(table, codecs_text(inspection)).c_str(),
                field(table, number(inspection.compressed_bytes)).c_str(),
                field(inspection.assembled, number(inspection.assembled_bytes)).c_str(),
                field(parsed(inspection), number(sound.bits_per_sample)).c_str(),
                field(parsed(inspection), number(sound.sample_rate)).c_str(),
                field(parsed(inspection), number(sound.channels)).c_str(),
                field(!row.duration.empty(), row.duration).c_str(), row.outcome.c_str(),
                printable(record.name).c_str());
    if (inspection.message_bytes > 0) std::printf("      %s\n", row.status_text.c_str());
    if (parsed(inspection)) std::printf("      chunks: %s\n", row.chunks_described.c_str());
}

// The room that a row of the default form leaves its name in 80 columns: the columns before it
// take 5 + 1 + 9 + 1 + 6 + 1 + 2 + 1 + 4 + 2 + 7 + 2.
constexpr std::size_t short_name_room = 80 - 41;

// The name as printable() shows it, cut with "..." at a whole byte when it would not fit `room`.
std::string fitted_name(const std::string& name, std::size_t room) {
    const std::string whole = printable(name);
    if (whole.size() <= room) return whole;
    std::string cut;
    for (const char byte : name) {
        const std::string shown = printable(std::string_view(&byte, 1));
        if (cut.size() + shown.size() + 3 > room) break;
        cut += shown;
    }
    return cut + "...";
}

// The rows of the default form, in 80 columns: the sound's format, its length, whether it
// extracts, and the name last.
void print_short_header() {
    std::printf("%5s %9s %6s %2s %4s  %-7s  %s\n", "index", "seconds", "rate", "ch", "bits",
                "status", "name");
}

void print_short_row(const Record& record, const EntryInspection& inspection, const ListRow& row) {
    const zelmusic::SoundInfo& sound = inspection.sound;
    std::printf("%5d %9s %6s %2s %4s  %-7s  %s\n", record.index,
                field(!row.duration.empty(), row.duration).c_str(),
                field(parsed(inspection), number(sound.sample_rate)).c_str(),
                field(parsed(inspection), number(sound.channels)).c_str(),
                field(parsed(inspection), number(sound.bits_per_sample)).c_str(), row.outcome.c_str(),
                fitted_name(record.name, short_name_room).c_str());
}

// The rows of --tsv: every field, tab-separated, named as in the JSON; a field that is not known
// is empty. Names, messages and tags are printable(), so that no byte can be a tab or a line end.
void print_tsv_header() {
    std::printf("index\tname\toffset\tblocks\tcodecs\tcompressed_bytes\tassembled_bytes\t"
                "bits_per_sample\tsample_rate\tchannels\tduration\tstatus\tmessages\t"
                "message_bytes\tchunks\tchunk_count\n");
}

void print_tsv_row(const Record& record, const EntryInspection& inspection, const ListRow& row) {
    const zelmusic::SoundInfo& sound = inspection.sound;
    const bool table = inspection.table_read;
    std::string codecs;
    for (const std::uint32_t codec : inspection.codecs) codecs += (codecs.empty() ? "" : ",") + number(codec);
    auto known = [](bool is_known, const std::string& value) { return is_known ? value : ""; };
    std::printf("%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", record.index,
                printable(record.name).c_str(), number(record.offset).c_str(),
                known(table, number(inspection.block_count)).c_str(), codecs.c_str(),
                known(table, number(inspection.compressed_bytes)).c_str(),
                known(inspection.assembled, number(inspection.assembled_bytes)).c_str(),
                known(parsed(inspection), number(sound.bits_per_sample)).c_str(),
                known(parsed(inspection), number(sound.sample_rate)).c_str(),
                known(parsed(inspection), number(sound.channels)).c_str(), row.duration.c_str(),
                row.outcome.c_str(), row.messages.c_str(), number(inspection.message_bytes).c_str(),
                row.chunks.c_str(), known(parsed(inspection), number(sound.chunk_count)).c_str());
}

// The header and the rows of the form that `options` chooses (not --json).
void print_header(const Options& options) {
    if (options.long_list) {
        print_text_header();
    } else if (options.tsv) {
        print_tsv_header();
    } else {
        print_short_header();
    }
}

void print_row(const Options& options, const Record& record, const EntryInspection& inspection) {
    const ListRow row = zelmusic::list_row(record, inspection);
    if (options.json) {
        std::printf("    %s", row.json.c_str());
    } else if (options.long_list) {
        print_text_row(record, inspection, row);
    } else if (options.tsv) {
        print_tsv_row(record, inspection, row);
    } else {
        print_short_row(record, inspection, row);
    }
}

}  // namespace

int run_list(const Options& options) {
    const std::string path = options.operands.empty() ? zelmusic::bundle_file_name : options.operands[0];
    bool records_cut = false;
    const zelmusic::BundlePtr bundle = open_for_reading(path, records_cut);
    if (bundle == nullptr) return 1;

    const std::uint64_t count = zelmusic::record_count(*bundle);
    std::uint64_t failed = 0;

    if (options.json) {
        // The document is written a row at a time, so that a directory of any size is never held
        // whole.
        std::printf("{\n  \"bundle\": %s,\n  \"records\": %llu,\n  \"directory_truncated\": %s,\n"
                    "  \"entries\": [\n",
                    zelmusic::json_string(path).c_str(), static_cast<unsigned long long>(count),
                    records_cut ? "true" : "false");
    } else {
        print_header(options);
    }
    int error = 0;  // of standard output
    // Each entry is decoded once, however many records name it.
    const auto visit = [&](const Record& record, const EntryInspection& inspection) {
        if (!parsed(inspection)) ++failed;
        print_row(options, record, inspection);
        if (options.json) std::printf("%s\n", static_cast<std::uint64_t>(record.index) + 1 == count ? "" : ",");
        // Nothing more is worth listing once the listing cannot be written.
        note_output_error(error);
        return error == 0;
    };
    const zelmusic::WalkResult walked = zelmusic::inspect_records(*bundle, options.threads, visit);
    if (walked.end == zelmusic::WalkEnd::unreadable || walked.end == zelmusic::WalkEnd::too_many_entries) {
        report_walk_end(path, walked);
        return 1;
    }
    if (options.json && error == 0) std::printf("  ]\n}\n");
    if (std::fflush(stdout) != 0 && error == 0) error = errno;
    note_output_error(error);
    if (error != 0) {
        report_output_error(error);
        return 1;
    }
    if (failed > 0) report("%llu of %llu entries of \"%s\" would not extract",
                           static_cast<unsigned long long>(failed),
                           static_cast<unsigned long long>(count), printable_name(path).c_str());
    return failed > 0 || records_cut ? 1 : 0;
}

int run_list_names(const Options& options) {
    const std::string path = options.operands.empty() ? zelmusic::bundle_file_name : options.operands[0];
    bool records_cut = false;
    const zelmusic::BundlePtr bundle = open_for_reading(path, records_cut);
    if (bundle == nullptr) return 1;
    int error = 0;  // of standard output
    // A name depends on the clashes over the whole directory: the library reads it twice.
    const zelmusic::NamesStatus status = zelmusic::visit_file_names(
        *bundle, zelmusic::FileNaming::after_records, [&error](std::uint64_t, const std::string& name) {
            std::printf("%s\n", name.c_str());
            note_output_error(error);
            return error == 0;
        });
    if (status == zelmusic::NamesStatus::too_many_records) {
        report_whole_directory_bound(path, zelmusic::record_count(*bundle), "list -1",
                                     "list without -1 lists any number");
        return 1;
    }
    if (status == zelmusic::NamesStatus::unreadable) {
        report_unreadable(path);
        return 1;
    }
    if (std::fflush(stdout) != 0 && error == 0) error = errno;
    note_output_error(error);
    if (error != 0) {
        report_output_error(error);
        return 1;
    }
    return records_cut ? 1 : 0;
}

}  // namespace zel
