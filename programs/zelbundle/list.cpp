#include "programs/zelbundle/list.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bundle/run.h"
#include "programs/zelbundle/entries.h"
#include "zelmusic/names.h"
#include "frontend/console_text.h"

namespace zel {

namespace {

// More codec numbers than this are cut short in a text row; the JSON has them all.
constexpr std::size_t shown_codecs = 6;

bool parsed(const EntryInfo& info) { return would_extract(info); }

std::string number(std::uint64_t value) { return std::to_string(value); }

std::string seconds_text(const EntryInfo& info) {
    double seconds = 0;
    if (!parsed(info) || !sound_duration(info.read.header, seconds)) return {};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
    return buffer;
}

std::string codecs_text(const EntryInfo& info) {
    std::string text;
    for (std::size_t i = 0; i < info.codecs.size(); ++i) {
        if (i == shown_codecs) return text + ",...";
        if (i > 0) text += ',';
        text += number(info.codecs[i]);
    }
    return text.empty() ? "none" : text;
}

// A field of a text row: the value, or "-" when it is not known.
std::string field(bool known, const std::string& value) { return known ? value : "-"; }

// The sound's chunks on one line: each tag and its length field (none for an unknown tag), with
// a "TEXT" chunk's text in quotes when `texts`; then how many there are when not all are listed.
std::string chunks_text(const EntryInfo& info, bool texts) {
    std::string text;
    for (const ListedChunk& listed : info.chunks) {
        if (!text.empty()) text += texts ? ", " : ",";
        text += printable(tag_bytes(listed.chunk.tag));
        if (listed.chunk.kind != ChunkKind::unknown) text += " " + number(listed.chunk.length);
        if (texts && listed.chunk.tag == text_tag) text += " \"" + printable(listed.text) + "\"";
    }
    if (info.chunk_count > info.chunks.size()) {
        text += texts ? ", ... (" + number(info.chunk_count) + " in all)" : ",...";
    }
    return text;
}

// The rows of list -l: every field, the name last so that any bytes it holds keep the columns
// in line; under a row, the extractor's messages and the sound's chunks, each on a line.
void print_text_header() {
    std::printf("%5s %10s %6s %-12s %10s %10s %4s %6s %2s %9s  %-7s  %s\n", "index", "offset",
                "blocks", "codecs", "compressed", "assembled", "bits", "rate", "ch", "seconds",
                "status", "name");
}

void print_text_row(int index, const BundleEntry& entry, const EntryInfo& info) {
    const SoundFormat& format = info.read.header.format;
    const std::string seconds = seconds_text(info);
    std::printf("%5d %10s %6s %-12s %10s %10s %4s %6s %2s %9s  %-7s  %s\n", index,
                number(entry.offset).c_str(),
                field(info.read.table_read, number(info.block_count)).c_str(),
                field(info.read.table_read, codecs_text(info)).c_str(),
                field(info.read.table_read, number(info.compressed_bytes)).c_str(),
                field(info.read.assembled, number(info.assembled_bytes)).c_str(),
                field(parsed(info), number(format.bits_per_sample)).c_str(),
                field(parsed(info), number(format.sample_rate)).c_str(),
                field(parsed(info), number(format.channels)).c_str(),
                field(!seconds.empty(), seconds).c_str(), outcome_word(info),
                printable(entry_name(entry)).c_str());
    if (info.messages.bytes > 0) std::printf("      %s\n", status_text(info).c_str());
    if (parsed(info)) std::printf("      chunks: %s\n", chunks_text(info, true).c_str());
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

void print_short_row(int index, const BundleEntry& entry, const EntryInfo& info) {
    const SoundFormat& format = info.read.header.format;
    const std::string seconds = seconds_text(info);
    std::printf("%5d %9s %6s %2s %4s  %-7s  %s\n", index, field(!seconds.empty(), seconds).c_str(),
                field(parsed(info), number(format.sample_rate)).c_str(),
                field(parsed(info), number(format.channels)).c_str(),
                field(parsed(info), number(format.bits_per_sample)).c_str(), outcome_word(info),
                fitted_name(entry_name(entry), short_name_room).c_str());
}

// The rows of --tsv: every field, tab-separated, named as in the JSON; a field that is not known
// is empty. Names, messages and tags are printable(), so that no byte can be a tab or a line end.
void print_tsv_header() {
    std::printf("index\tname\toffset\tblocks\tcodecs\tcompressed_bytes\tassembled_bytes\t"
                "bits_per_sample\tsample_rate\tchannels\tduration\tstatus\tmessages\t"
                "message_bytes\tchunks\tchunk_count\n");
}

void print_tsv_row(int index, const BundleEntry& entry, const EntryInfo& info) {
    const SoundFormat& format = info.read.header.format;
    const bool table = info.read.table_read;
    std::string codecs;
    for (const std::uint32_t codec : info.codecs) codecs += (codecs.empty() ? "" : ",") + number(codec);
    std::string messages = message_line(info.messages.text);
    if (info.messages.bytes > info.messages.text.size()) messages += " ...";
    auto known = [](bool is_known, const std::string& value) { return is_known ? value : ""; };
    std::printf("%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", index,
                printable(entry_name(entry)).c_str(), number(entry.offset).c_str(),
                known(table, number(info.block_count)).c_str(), codecs.c_str(),
                known(table, number(info.compressed_bytes)).c_str(),
                known(info.read.assembled, number(info.assembled_bytes)).c_str(),
                known(parsed(info), number(format.bits_per_sample)).c_str(),
                known(parsed(info), number(format.sample_rate)).c_str(),
                known(parsed(info), number(format.channels)).c_str(), seconds_text(info).c_str(),
                outcome_word(info), messages.c_str(), number(info.messages.bytes).c_str(),
                known(parsed(info), chunks_text(info, false)).c_str(),
                known(parsed(info), number(info.chunk_count)).c_str());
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

void print_row(const Options& options, int index, const BundleEntry& entry, const EntryInfo& info) {
    if (options.long_list) {
        print_text_row(index, entry, info);
    } else if (options.tsv) {
        print_tsv_row(index, entry, info);
    } else {
        print_short_row(index, entry, info);
    }
}

// A JSON value, or null when it is not known.
template <typename Value>
Json json_value(bool known, const Value& value) {
    return known ? Json(value) : Json(nullptr);
}

// The sound's chunks as the tag walk passed them: tag, length field (none for an unknown tag), and
// a "TEXT" chunk's text.
Json json_chunks(const EntryInfo& info) {
    Json chunks = Json::array();
    for (const ListedChunk& listed : info.chunks) {
        const SoundChunk& chunk = listed.chunk;
        Json item;
        item["tag"] = byte_text(tag_bytes(chunk.tag));
        item["length"] = json_value(chunk.kind != ChunkKind::unknown, chunk.length);
        if (chunk.tag == text_tag) item["text"] = byte_text(listed.text);
        chunks.push_back(std::move(item));
    }
    return chunks;
}

}  // namespace

const char* outcome_word(const EntryInfo& info) {
    if (!parsed(info)) return "failed";
    return info.messages.bytes == 0 ? "ok" : "warning";
}

std::string status_text(const EntryInfo& info) {
    std::string text = outcome_word(info);
    if (info.messages.unreadable) return text + ": " + unreadable_text(info.messages);
    if (info.messages.bytes == 0) return text;
    text += ": " + message_line(info.messages.text);
    if (info.messages.bytes > info.messages.text.size()) text += " ...";
    return text;
}

Json json_row(int index, const BundleEntry& entry, const EntryInfo& info) {
    const SoundFormat& format = info.read.header.format;
    const std::string seconds = seconds_text(info);
    Json row;
    row["index"] = index;
    row["name"] = byte_text(entry_name(entry));
    row["offset"] = entry.offset;
    row["blocks"] = json_value(info.read.table_read, info.block_count);
    row["codecs"] = json_value(info.read.table_read, info.codecs);
    row["compressed_bytes"] = json_value(info.read.table_read, info.compressed_bytes);
    row["assembled_bytes"] = json_value(info.read.assembled, info.assembled_bytes);
    row["bits_per_sample"] = json_value(parsed(info), format.bits_per_sample);
    row["sample_rate"] = json_value(parsed(info), format.sample_rate);
    row["channels"] = json_value(parsed(info), format.channels);
    // The seconds as the text row shows them, to the millisecond.
    row["duration"] = json_value(!seconds.empty(), std::strtod(seconds.c_str(), nullptr));
    row["status"] = outcome_word(info);
    row["messages"] = byte_text(info.messages.text);
    row["message_bytes"] = info.messages.bytes;
    row["chunks"] = parsed(info) ? json_chunks(info) : Json(nullptr);
    row["chunk_count"] = json_value(parsed(info), info.chunk_count);
    return row;
}

int run_list(const Options& options) {
    OpenedBundle bundle;
    const std::string path = options.operands.empty() ? bundle_file_name : options.operands[0];
    if (!open_bundle(path, bundle)) return 1;

    auto workspace = std::make_unique<Workspace>();
    RememberedEntries<EntryInfo> remembered;
    const std::uint64_t count = bundle.directory.records;
    std::uint64_t failed = 0;

    if (options.json) {
        // The document is written a row at a time, each value by nlohmann-json, so that a
        // directory of any size is never held whole.
        std::printf("{\n  \"bundle\": %s,\n  \"records\": %llu,\n  \"directory_truncated\": %s,\n"
                    "  \"entries\": [\n",
                    json_text(byte_text(path)).c_str(), static_cast<unsigned long long>(count),
                    json_text(Json(bundle.records_cut)).c_str());
    } else {
        print_header(options);
    }
    int error = 0;  // of standard output
    // Each entry is decoded once, however many records name it.
    const auto visit = [&](std::uint64_t index, const BundleEntry& record, const EntryInfo& info) {
        const int entry = static_cast<int>(index);
        if (!parsed(info)) ++failed;
        if (options.json) {
            std::printf("    %s%s\n", json_text(json_row(entry, record, info)).c_str(),
                        index + 1 == count ? "" : ",");
        } else {
            print_row(options, entry, record, info);
        }
        // Nothing more is worth listing once the listing cannot be written.
        note_output_error(error);
        return error == 0;
    };
    std::uint64_t at = 0;
    const LearnEnd end = learn_records(bundle, worker_count(options.threads), *workspace, remembered,
                                       inspect_entry, visit, at);
    if (end == LearnEnd::unreadable) return 1;
    if (end == LearnEnd::too_many_entries) {
        report_too_many_entries(bundle, at);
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
                           static_cast<unsigned long long>(count), printable(path).c_str());
    return failed > 0 || bundle.records_cut ? 1 : 0;
}

namespace {

void report_unreadable(const std::string& path) {
    zelmusic::Diagnostic unreadable;
    unreadable.kind = zelmusic::DiagnosticKind::directory_unreadable;
    report("%s", zelmusic::bundle_problem_text(path, unreadable).c_str());
}

}  // namespace

int run_list_names(const Options& options) {
    const std::string path = options.operands.empty() ? bundle_file_name : options.operands[0];
    OpenedBundle bundle;
    if (!open_bundle(path, bundle)) return 1;
    zelmusic::OpenResult opened = zelmusic::open_bundle_file(path);
    if (opened.bundle == nullptr) {
        report_unreadable(path);
        return 1;
    }
    int error = 0;  // of standard output
    const zelmusic::NamesStatus status = zelmusic::visit_file_names(
        *opened.bundle, zelmusic::FileNaming::after_records, [&error](std::uint64_t, const std::string& name) {
            std::printf("%s\n", name.c_str());
            note_output_error(error);
            return error == 0;
        });
    if (status == zelmusic::NamesStatus::too_many_records) {
        report_whole_directory_bound(bundle, "list -1", "list without -1 lists any number");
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
    return bundle.records_cut ? 1 : 0;
}

}  // namespace zel
