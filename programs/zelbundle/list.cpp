#include "programs/zelbundle/list.h"

#include <cstdio>
#include <memory>
#include <string>

#include "bundle/run.h"
#include "programs/zelbundle/entries.h"
#include "programs/zelbundle/text.h"

namespace zel {

namespace {

// More codec numbers than this are cut short in a text row; the JSON has them all.
constexpr std::size_t shown_codecs = 6;

bool parsed(const EntryInfo& info) { return info.read.status == EntryStatus::ok; }

const char* outcome_word(const EntryInfo& info) {
    if (!parsed(info)) return "failed";
    return info.messages.bytes == 0 ? "ok" : "warning";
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

}  // namespace

std::string status_text(const EntryInfo& info) {
    std::string text = outcome_word(info);
    if (info.messages.bytes == 0) return text;
    text += ": " + message_line(info.messages.text);
    if (info.messages.bytes > info.messages.text.size()) text += " ...";
    return text;
}

std::string json_row(int index, const BundleEntry& entry, const EntryInfo& info) {
    const SoundFormat& format = info.read.header.format;
    std::string codecs = "[";
    for (std::size_t i = 0; i < info.codecs.size(); ++i) {
        if (i > 0) codecs += ", ";
        codecs += number(info.codecs[i]);
    }
    codecs += "]";
    const std::string seconds = seconds_text(info);
    return "{\"index\": " + std::to_string(index) + ", \"name\": " + json_string(entry_name(entry)) +
           ", \"offset\": " + number(entry.offset) +
           ", \"blocks\": " + json_value(info.read.table_read, number(info.block_count)) +
           ", \"codecs\": " + json_value(info.read.table_read, codecs) +
           ", \"compressed_bytes\": " + json_value(info.read.table_read, number(info.compressed_bytes)) +
           ", \"assembled_bytes\": " + json_value(info.read.assembled, number(info.assembled_bytes)) +
           ", \"bits_per_sample\": " + json_value(parsed(info), number(format.bits_per_sample)) +
           ", \"sample_rate\": " + json_value(parsed(info), number(format.sample_rate)) +
           ", \"channels\": " + json_value(parsed(info), number(format.channels)) +
           ", \"duration\": " + json_value(!seconds.empty(), seconds) +
           ", \"status\": \"" + outcome_word(info) + "\"" +
           ", \"messages\": " + json_string(info.messages.text) +
           ", \"message_bytes\": " + number(info.messages.bytes) + "}";
}

int run_list(const Options& options) {
    OpenedBundle bundle;
    const std::string path = options.operands.empty() ? bundle_file_name : options.operands[0];
    if (!open_bundle(path, bundle)) return 1;

    auto workspace = std::make_unique<Workspace>();
    const int count = static_cast<int>(bundle.directory.size());
    int failed = 0;

    if (options.json) {
        std::printf("{\n  \"bundle\": %s,\n  \"records\": %d,\n  \"directory_truncated\": %s,\n"
                    "  \"entries\": [\n",
                    json_string(path).c_str(), count, bundle.records_cut ? "true" : "false");
    } else {
        print_text_header();
    }
    EntryInfo info;
    for (int index = 0; index < count; ++index) {
        const BundleEntry& entry = bundle.directory[static_cast<std::size_t>(index)];
        inspect_entry(bundle.stream, entry, index, *workspace, info);
        if (!parsed(info)) ++failed;
        if (options.json) {
            std::printf("    %s%s\n", json_row(index, entry, info).c_str(), index + 1 == count ? "" : ",");
        } else {
            print_text_row(index, entry, info);
        }
    }
    if (options.json) std::printf("  ]\n}\n");

    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        report("cannot write the listing to standard output");
        return 1;
    }
    if (failed > 0) report("%d of %d entries of \"%s\" would not extract", failed, count,
                           printable(path).c_str());
    return failed > 0 || bundle.records_cut ? 1 : 0;
}

}  // namespace zel
