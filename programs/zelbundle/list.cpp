#include "programs/zelbundle/list.h"

#include <cstdio>
#include <cstdlib>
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
        const char tag[4] = {static_cast<char>(tag_byte(chunk.tag, 0)), static_cast<char>(tag_byte(chunk.tag, 1)),
                             static_cast<char>(tag_byte(chunk.tag, 2)), static_cast<char>(tag_byte(chunk.tag, 3))};
        Json item;
        item["tag"] = byte_text(std::string_view(tag, sizeof tag));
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
    const int count = static_cast<int>(bundle.directory.size());
    int failed = 0;

    if (options.json) {
        // The document is written a row at a time, each value by nlohmann-json, so that a
        // directory of any size is never held whole.
        std::printf("{\n  \"bundle\": %s,\n  \"records\": %d,\n  \"directory_truncated\": %s,\n"
                    "  \"entries\": [\n",
                    json_text(byte_text(path)).c_str(), count,
                    json_text(Json(bundle.records_cut)).c_str());
    } else {
        print_text_header();
    }
    EntryInfo info;
    for (int index = 0; index < count; ++index) {
        const BundleEntry& entry = bundle.directory[static_cast<std::size_t>(index)];
        inspect_entry(bundle.stream, entry, index, *workspace, info);
        if (!parsed(info)) ++failed;
        if (options.json) {
            std::printf("    %s%s\n", json_text(json_row(index, entry, info)).c_str(),
                        index + 1 == count ? "" : ",");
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
