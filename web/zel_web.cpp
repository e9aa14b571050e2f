// The extractor in a web page: a small C API over the library and zelbundle's shared parts,
// built to WebAssembly for web/worker.js. All of the page's C++ is here.
//
// A session holds one opened bundle. The page's worker mounts the chosen file in the module's
// file system and opens it by name, so the bundle is read in pieces as zelbundle reads a file.
// Each answer is JSON text owned by the session, valid until its next call:
//
//   zel_open(session, name)  {"bundle", "opened", "problem" (zelbundle's words for what is wrong
//                             with the file, or ""), "records", "directory_truncated", "names",
//                             "labels", "numbered_files", "named_files"}; the page lists every
//                             record at once, so it takes bundles of at most
//                             max_whole_directory_records records (as list -1 does)
//   zel_entry(session, i)    the record's row, with the fields of `zelbundle list --json` and
//                            "status_text", the status as `zelbundle list -l` shows it
//   zel_extract(session, i, named)  {"index", "file", "written", "status", "messages",
//                            "message_bytes"}; the WAV file's bytes are zel_file_data() and
//                            zel_file_size() until the next extraction
#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bundle/directory.h"
#include "bundle/extract.h"
#include "output/file_writer.h"
#include "output/wav.h"
#include "programs/zelbundle/entries.h"
#include "programs/zelbundle/json_text.h"
#include "programs/zelbundle/list.h"
#include "zelmusic/names.h"
#include "frontend/console_text.h"

namespace zel {

struct WebSession {
    OpenedBundle bundle;
    bool opened = false;
    std::unique_ptr<Workspace> workspace = std::make_unique<Workspace>();
    std::vector<std::string> named_files;    // the names of zelbundle extract --names
    RememberedEntries<EntryInfo> remembered;  // what each entry read gave, by entry offset
    std::string answer;              // the last JSON answer
    std::vector<std::uint8_t> file;  // the last extracted file
};

namespace {

// As `zelbundle list` says it: "failed" when no file would be written, else "ok" or, when the
// extractor said something, "warning".
const char* outcome_word(bool written, std::uint64_t message_bytes) {
    if (!written) return "failed";
    return message_bytes == 0 ? "ok" : "warning";
}

Json json_strings(const std::vector<std::string>& values, bool shown) {
    Json out = Json::array();
    for (const std::string& value : values) out.push_back(byte_text(shown ? printable(value) : value));
    return out;
}

const char* answer(WebSession& session, const Json& value) {
    session.answer = json_text(value);
    return session.answer.c_str();
}

bool has_record(const WebSession& session, int index) {
    return session.opened && index >= 0 &&
           static_cast<std::uint64_t>(index) < session.bundle.directory.records;
}

}  // namespace

}  // namespace zel

extern "C" {

EMSCRIPTEN_KEEPALIVE zel::WebSession* zel_session_new() { return new zel::WebSession(); }

EMSCRIPTEN_KEEPALIVE void zel_session_delete(zel::WebSession* session) { delete session; }

// Opens the bundle `path`; what is wrong with it is in "problem", as zelbundle says it.
EMSCRIPTEN_KEEPALIVE const char* zel_open(zel::WebSession* session, const char* path) {
    using namespace zel;
    WebSession& s = *session;
    s.opened = load_bundle(path, s.bundle);
    s.remembered = {};
    if (s.opened && s.bundle.directory.records > max_whole_directory_records) {
        s.opened = false;
        s.bundle.problem = text_of("the page takes bundles of at most %llu directory records; \"%s\" "
                                   "has %llu (zelbundle list and extract take any number)",
                                   static_cast<unsigned long long>(max_whole_directory_records),
                                   printable(path).c_str(),
                                   static_cast<unsigned long long>(s.bundle.directory.records));
    }
    std::vector<std::string> names;
    std::vector<std::string> numbered;
    std::vector<std::string> named;
    for (std::uint64_t i = 0; s.opened && i < s.bundle.directory.records; ++i) {
        const BundleEntry* record = record_at(s.bundle, i);
        if (record == nullptr) {
            s.opened = false;
            break;
        }
        names.push_back(entry_name(*record));
        numbered.push_back(output_file_name(static_cast<int>(i)));
    }
    if (s.opened) named = zelmusic::safe_file_names(names);
    if (!s.opened) {
        s.bundle.directory.records = 0;
        names.clear();
        numbered.clear();
        named.clear();
    }
    Json opened;
    opened["bundle"] = byte_text(path);
    opened["opened"] = s.opened;
    opened["problem"] = byte_text(s.bundle.problem);
    opened["records"] = s.bundle.directory.records;
    opened["directory_truncated"] = s.bundle.records_cut;
    opened["names"] = json_strings(names, false);
    opened["labels"] = json_strings(names, true);
    opened["numbered_files"] = json_strings(numbered, false);
    opened["named_files"] = json_strings(named, false);
    s.named_files = std::move(named);
    return answer(s, opened);
}

// Everything zelbundle list learns of record `index`, without writing a file: its row of
// `zelbundle list --json`, with "status_text", the status as `zelbundle list -l` shows it.
EMSCRIPTEN_KEEPALIVE const char* zel_entry(zel::WebSession* session, int index) {
    using namespace zel;
    WebSession& s = *session;
    if (!has_record(s, index)) return answer(s, nullptr);
    const BundleEntry* entry = record_at(s.bundle, static_cast<std::uint64_t>(index));
    if (entry == nullptr) return answer(s, nullptr);
    // Each entry is decoded once, however many records name it (while there is room to
    // remember what it gave).
    EntryInfo info;
    learn_entry(s.bundle.stream, *entry, index, *s.workspace, s.remembered, info);
    Json row = json_row(index, *entry, info);
    row["status_text"] = byte_text(status_text(info));
    return answer(s, row);
}

// Extracts record `index` as the WAV file zelextract writes for it, named `zelmusic%03d.wav`,
// or after the record (made safe as `zelbundle extract --names` makes it) when `named` is set.
EMSCRIPTEN_KEEPALIVE const char* zel_extract(zel::WebSession* session, int index, int named) {
    using namespace zel;
    WebSession& s = *session;
    s.file.clear();
    if (!has_record(s, index)) return answer(s, nullptr);
    const BundleEntry* record = record_at(s.bundle, static_cast<std::uint64_t>(index));
    if (record == nullptr) return answer(s, nullptr);
    const std::string name = named != 0 ? s.named_files[static_cast<std::size_t>(index)]
                                        : output_file_name(index);
    const FileWriter writer = [&s](const std::string&, FilePieces pieces) {
        s.file.clear();
        for (const std::span<const std::uint8_t> piece : pieces) {
            s.file.insert(s.file.end(), piece.begin(), piece.end());
        }
        return 0;
    };
    EntryMessages messages;
    const EntryStatus status =
        extract_sound(s.bundle.stream, record->offset, index, name, *s.workspace, writer,
                      message_sink(messages));
    const bool written = status == EntryStatus::written;
    if (!written) s.file.clear();
    Json result;
    result["index"] = index;
    result["file"] = byte_text(name);
    result["written"] = written;
    result["bytes"] = s.file.size();
    result["status"] = outcome_word(written, messages.bytes);
    result["messages"] = byte_text(messages.text);
    result["message_bytes"] = messages.bytes;
    return answer(s, result);
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* zel_file_data(zel::WebSession* session) {
    return session->file.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t zel_file_size(zel::WebSession* session) {
    return session->file.size();
}

}  // extern "C"
