#include "programs/zelbundle/list.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "programs/zelbundle/entries.h"
#include "programs/zelbundle/text.h"
#include "bundle/run.h"

namespace zel {

namespace {

// More codec numbers than this are cut short in a text row; the JSON has them all.
constexpr std::size_t shown_codecs = 6;

bool parsed(const EntryInfo& info) { return info.read.status == EntryStatus::ok; }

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

void print_text_header() {
    std::printf("%5s %-13s %10s %6s %-12s %10s %10s %4s %6s %2s %9s  %s\n", "index", "name",
                "offset", "blocks", "codecs", "compressed", "assembled", "bits", "rate", "ch",
                "seconds", "status");
}

void print_text_row(int index, const BundleEntry& entry, const EntryInfo& info) {
    const SoundFormat& format = info.read.header.format;
    const std::string seconds = seconds_text(info);
    std::printf("%5d %-13s %10s %6s %-12s %10s %10s %4s %6s %2s %9s  %s\n", index,
                printable(entry_name(entry)).c_str(), number(entry.offset).c_str(),
                field(info.read.table_read, number(info.block_count)).c_str(),
                field(info.read.table_read, codecs_text(info)).c_str(),
                field(info.read.table_read, number(info.compressed_bytes)).c_str(),
                field(info.read.assembled, number(info.assembled_bytes)).c_str(),
                field(parsed(info), number(format.bits_per_sample)).c_str(),
                field(parsed(info), number(format.sample_rate)).c_str(),
                field(parsed(info), number(format.channels)).c_str(),
                field(!seconds.empty(), seconds).c_str(), status_text(info).c_str());
}

// A JSON value, or null when it is not known.
std::string json_value(bool known, const std::string& value) { return known ? value : "null"; }

void print_json_row(int index, const BundleEntry& entry, const EntryInfo& info, bool last) {
    const SoundFormat& format = info.read.header.format;
    std::string codecs = "[";
    for (std::size_t i = 0; i < info.codecs.size(); ++i) {
        if (i > 0) codecs += ", ";
        codecs += number(info.codecs[i]);
    }
    codecs += "]";
    const std::string seconds = seconds_text(info);
    std::printf("    {\"index\": %d, \"name\": %s, \"offset\": %s, \"blocks\": %s, \"codecs\": %s, "
                "\"compressed_bytes\": %s, \"assembled_bytes\": %s, \"bits_per_sample\": %s, "
                "\"sample_rate\": %s, \"channels\": %s, \"duration\": %s, \"status\": \"%s\", "
                "\"messages\": %s, \"message_bytes\": %s}%s\n",
                index, json_string(entry_name(entry)).c_str(), number(entry.offset).c_str(),
                json_value(info.read.table_read, number(info.block_count)).c_str(),
                json_value(info.read.table_read, codecs).c_str(),
                json_value(info.read.table_read, number(info.compressed_bytes)).c_str(),
                json_value(info.read.assembled, number(info.assembled_bytes)).c_str(),
                json_value(parsed(info), number(format.bits_per_sample)).c_str(),
                json_value(parsed(info), number(format.sample_rate)).c_str(),
                json_value(parsed(info), number(format.channels)).c_str(),
                json_value(!seconds.empty(), seconds).c_str(), outcome_word(info),
                json_string(info.messages.text).c_str(), number(info.messages.bytes).c_str(),
                last ? "" : ",");
}

// What listing an entry learned, for the later records that name the same entry.
struct Listed {
    EntryInfo info;
};

std::size_t remembered_size(const Listed& listed) {
    return sizeof(std::pair<std::uint32_t, Listed>) + 32 + listed.info.codecs.capacity() * 4 +
           remembered_size(listed.info.messages);
}

// Reads the entry of `record`, or takes what an earlier record of the same entry learned. False
// when there is no room left to remember it.
bool learn_entry(const BundleEntry& record, int index, OpenedBundle& bundle, Workspace& workspace,
                 RememberedEntries<Listed>& remembered, EntryInfo& info) {
    const auto known = remembered.by_offset.find(record.offset);
    if (known != remembered.by_offset.end()) {
        info = known->second.info;
        say_again(known->second.info.messages, index, info.messages);
        return true;
    }
    inspect_entry(bundle.stream, record, index, workspace, info);
    if (!worth_remembering(info.read.status)) return true;
    const Listed listed{info};
    const std::size_t size = remembered_size(listed);
    if (remembered.bytes + size > remembered_bytes_limit) return false;
    remembered.bytes += size;
    remembered.by_offset.emplace(record.offset, listed);
    return true;
}

}  // namespace

int run_list(const Options& options) {
    OpenedBundle bundle;
    const std::string path = options.operands.empty() ? bundle_file_name : options.operands[0];
    if (!open_bundle(path, bundle)) return 1;

    auto workspace = std::make_unique<Workspace>();
    RememberedEntries<Listed> remembered;
    const std::uint64_t count = bundle.directory.records;
    std::uint64_t failed = 0;

    if (options.json) {
        std::printf("{\n  \"bundle\": %s,\n  \"records\": %llu,\n  \"directory_truncated\": %s,\n"
                    "  \"entries\": [\n",
                    json_string(path).c_str(), static_cast<unsigned long long>(count),
                    bundle.records_cut ? "true" : "false");
    } else {
        print_text_header();
    }
    EntryInfo info;
    int error = 0;  // of standard output
    for (std::uint64_t index = 0; index < count; ++index) {
        const BundleEntry* record = record_at(bundle, index);
        if (record == nullptr) return 1;
        const int entry = static_cast<int>(index);
        if (!learn_entry(*record, entry, bundle, *workspace, remembered, info)) {
            report_too_many_entries(bundle, index);
            return 1;
        }
        if (!parsed(info)) ++failed;
        if (options.json) print_json_row(entry, *record, info, index + 1 == count);
        else print_text_row(entry, *record, info);
        // Nothing more is worth listing once the listing cannot be written.
        note_output_error(error);
        if (error != 0) break;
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

}  // namespace zel
