// How names and a bundle's other bytes are printed, on any bytes: as list's text and --tsv show
// them (printable: printable ASCII alone, never a tab or a line end, and read back by a plain
// reader of its escapes to the same bytes), as list --json shows them (the row parsed back by
// nlohmann-json gives every field's bytes: the name, the messages, a TEXT chunk's text, a tag),
// and as the programs echo what the user gave (printable_name: no control byte, whole UTF-8
// characters, cut at 400 bytes with the length said).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <zelmusic/inspect.h>
#include <zelmusic/text.h>

#include "fuzz/fuzz_support.h"

namespace {

// The bytes back from printable()'s text: \\, \" and \xNN, the rest as it is.
bool read_back(const std::string& shown, std::string& bytes) {
    bytes.clear();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const char c = shown[i];
        if (c != '\\') {
            bytes += c;
            continue;
        }
        if (i + 1 >= shown.size()) return false;
        const char next = shown[++i];
        if (next == '\\' || next == '"') {
            bytes += next;
            continue;
        }
        if (next != 'x' || i + 2 >= shown.size()) return false;
        const auto digit = [](char d) { return d >= '0' && d <= '9' ? d - '0' : d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1; };
        const int high = digit(shown[i + 1]);
        const int low = digit(shown[i + 2]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// Printable ASCII alone: nothing that moves a terminal's cursor or breaks a row of --tsv.
void check_plain(const std::string& text) {
    for (const char c : text) ZEL_FUZZ_CHECK(c >= 0x20 && c < 0x7F && c != '\t');
}

// A JSON string's code points as the bytes they stand for (each at most U+00FF).
std::string bytes_of(const nlohmann::json& value) {
    ZEL_FUZZ_CHECK(value.is_string());
    std::string bytes;
    const std::string& text = value.get_ref<const std::string&>();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            bytes += text[i];
            continue;
        }
        ZEL_FUZZ_CHECK((byte == 0xC2 || byte == 0xC3) && i + 1 < text.size());
        bytes += static_cast<char>((byte & 0x03) << 6 | (static_cast<unsigned char>(text[++i]) & 0x3F));
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // A name of a record's 13 bytes at most, then messages and a chunk's text.
    const std::string name(input.substr(0, std::min<std::size_t>(13, input.size())));
    const std::string_view rest = input.substr(name.size());
    const std::string messages(rest.substr(0, rest.size() / 2));
    const std::string text(rest.substr(rest.size() / 2));

    // The text forms.
    for (const std::string& bytes : {name, messages, text, std::string(input)}) {
        const std::string shown = zelmusic::printable(bytes);
        check_plain(shown);
        std::string back;
        ZEL_FUZZ_CHECK(read_back(shown, back) && back == bytes);
    }

    // The row of list: its JSON parsed back, its text fields plain.
    zelmusic::Record record;
    record.index = 7;
    record.name = name;
    record.offset = 12;
    zelmusic::EntryInspection inspection;
    inspection.messages = messages;
    inspection.message_bytes = messages.size();
    inspection.status = zelmusic::EntryStatus::ok;
    inspection.sound.bits_per_sample = 12;
    inspection.sound.sample_rate = 22050;
    inspection.sound.channels = 1;
    std::uint32_t tag = 0;
    for (std::size_t i = 0; i < 4; ++i) tag = tag << 8 | static_cast<unsigned char>(i < name.size() ? name[i] : 0);
    inspection.sound.chunks.push_back({0x54455854u, zelmusic::ChunkKind::length, 0, 8 + text.size(),
                                       static_cast<std::uint32_t>(text.size()), text});
    inspection.sound.chunks.push_back({tag, zelmusic::ChunkKind::unknown, 0, 4, 0, {}});
    inspection.sound.chunk_count = 2;
    const zelmusic::ListRow row = zelmusic::list_row(record, inspection, true);
    for (const char c : row.json) ZEL_FUZZ_CHECK(c >= 0x20 && c < 0x7F);
    const nlohmann::json json = nlohmann::json::parse(row.json);
    ZEL_FUZZ_CHECK(bytes_of(json["name"]) == name);
    ZEL_FUZZ_CHECK(bytes_of(json["messages"]) == messages);
    ZEL_FUZZ_CHECK(json["chunks"].size() == 2);
    ZEL_FUZZ_CHECK(bytes_of(json["chunks"][0]["text"]) == text);
    ZEL_FUZZ_CHECK(bytes_of(json["chunks"][1]["tag"]) == zelmusic::tag_text(tag));
    check_plain(row.messages);
    check_plain(row.status_text);
    check_plain(row.chunks);
    check_plain(row.chunks_described);

    // What the user gave, echoed.
    const std::string echoed = zelmusic::printable_name(input);
    for (const char c : echoed) {
        const auto byte = static_cast<unsigned char>(c);
        ZEL_FUZZ_CHECK(byte >= 0x20 && byte != 0x7F);
    }
    const std::string said = " bytes in all)";
    if (size > 400) {
        ZEL_FUZZ_CHECK(echoed.ends_with("...(" + std::to_string(size) + said));
        ZEL_FUZZ_CHECK(echoed.size() <= 4 * 400 + 40);
    } else {
        ZEL_FUZZ_CHECK(echoed.find(said) == std::string::npos || input.find(said) != std::string_view::npos);
        // ASCII is shown as printable() shows it.
        bool ascii = true;
        for (const char c : input) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) ZEL_FUZZ_CHECK(echoed == zelmusic::printable(input));
    }
    // What is shown of it is valid UTF-8: whole characters only, cut or not.
    bool utf8 = true;
    try {
        (void)nlohmann::json(echoed).dump();
    } catch (const nlohmann::json::type_error&) {
        utf8 = false;
    }
    ZEL_FUZZ_CHECK(utf8);
    return 0;
}
