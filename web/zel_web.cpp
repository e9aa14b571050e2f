// The extractor in a web page: a small C API over the public library, built to WebAssembly for
// web/worker.js. All of the page's C++ is here.
//
// A session holds one opened bundle. The page's worker mounts the chosen file in the module's
// file system and opens it by name, so the bundle is read in pieces as zelbundle reads a file.
// Each answer is JSON text owned by the session, valid until its next call:
//
//   zel_open(session, name)  {"bundle", "opened", "problem" (zelbundle's words for what is wrong
//                             with the file, a file that looks cut short said as such, or ""), "records", "directory_truncated", "names",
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
#include <string>
#include <vector>

#include "zelmusic/bundle.h"
#include "zelmusic/inspect.h"
#include "zelmusic/names.h"
#include "zelmusic/text.h"

namespace zel_web {

struct WebSession {
    zelmusic::BundlePtr bundle;
    bool opened = false;
    std::uint64_t records = 0;
    std::vector<std::string> named_files;  // the names of zelbundle extract --names
    std::string answer;                    // the last JSON answer
    std::vector<std::uint8_t> file;        // the last extracted file
};

namespace {

// JSON text made of the library's JSON strings: objects with their fields in the order given.
struct JsonObject {
    std::string text = "{";
    JsonObject& field(const char* name, const std::string& json) {
        if (text.size() > 1) text += ',';
        text += zelmusic::json_string(name) + ":" + json;
        return *this;
    }
    std::string done() const { return text + "}"; }
};

std::string json_bool(bool value) { return value ? "true" : "false"; }

std::string json_number(std::uint64_t value) { return std::to_string(value); }

std::string json_strings(const std::vector<std::string>& values, bool shown) {
    std::string out = "[";
    for (const std::string& value : values) {
        if (out.size() > 1) out += ',';
        out += zelmusic::json_string(shown ? zelmusic::printable(value) : value);
    }
    return out + "]";
}

const char* answer(WebSession& session, const std::string& json) {
    session.answer = json;
    return session.answer.c_str();
}

bool has_record(const WebSession& session, int index) {
    return session.opened && index >= 0 && static_cast<std::uint64_t>(index) < session.records;
}

// The record `index`, read from the directory; false when it cannot be read.
bool record_of(WebSession& session, int index, zelmusic::Record& record) {
    std::vector<zelmusic::Record> records;
    if (!zelmusic::read_records(*session.bundle, static_cast<std::uint64_t>(index), 1, records) ||
        records.size() != 1) {
        return false;
    }
    record = std::move(records[0]);
    return true;
}

std::string unreadable_text(const std::string& path) {
    zelmusic::Diagnostic unreadable;
    unreadable.kind = zelmusic::DiagnosticKind::directory_unreadable;
    return zelmusic::bundle_problem_text(path, unreadable);
}

}  // namespace

}  // namespace zel_web

extern "C" {

EMSCRIPTEN_KEEPALIVE zel_web::WebSession* zel_session_new() { return new zel_web::WebSession(); }

EMSCRIPTEN_KEEPALIVE void zel_session_delete(zel_web::WebSession* session) { delete session; }

// Opens the bundle `path`; what is wrong with it is in "problem", as zelbundle says it (a
// directory past the end of the file said as a file that looks cut short).
EMSCRIPTEN_KEEPALIVE const char* zel_open(zel_web::WebSession* session, const char* path) {
    using namespace zel_web;
    WebSession& s = *session;
    zelmusic::OpenResult opened = zelmusic::open_bundle_file(path);
    s.bundle = std::move(opened.bundle);
    s.opened = s.bundle != nullptr;
    s.records = s.opened ? zelmusic::record_count(*s.bundle) : 0;
    s.named_files.clear();
    const bool records_cut = opened.status == zelmusic::OpenStatus::records_cut;
    std::string problem =
        opened.diagnostics.empty()
            ? ""
            : zelmusic::bundle_problem_text(path, opened.diagnostics.back(), zelmusic::ProblemWords::cut_short);
    if (s.opened && s.records > zelmusic::max_whole_directory_records) {
        s.opened = false;
        problem = "the page takes bundles of at most " + std::to_string(zelmusic::max_whole_directory_records) +
                  " directory records; \"" + zelmusic::printable(path) + "\" has " + std::to_string(s.records) +
                  " (zelbundle list and extract take any number)";
    }
    std::vector<std::string> names;
    std::vector<std::string> numbered;
    std::vector<zelmusic::Record> records;
    for (std::uint64_t first = 0; s.opened && first < s.records; first += 4096) {
        if (!zelmusic::read_records(*s.bundle, first, 4096, records)) {
            s.opened = false;
            problem = unreadable_text(path);
            break;
        }
        for (const zelmusic::Record& record : records) {
            names.push_back(record.name);
            numbered.push_back(zelmusic::extracted_file_name(record.index));
        }
    }
    if (s.opened) {
        s.named_files = zelmusic::safe_file_names(names);
    } else {
        s.records = 0;
        names.clear();
        numbered.clear();
    }
    JsonObject out;
    out.field("bundle", zelmusic::json_string(path))
        .field("opened", json_bool(s.opened))
        .field("problem", zelmusic::json_string(problem))
        .field("records", json_number(s.records))
        .field("directory_truncated", json_bool(records_cut))
        .field("names", json_strings(names, false))
        .field("labels", json_strings(names, true))
        .field("numbered_files", json_strings(numbered, false))
        .field("named_files", json_strings(s.named_files, false));
    return answer(s, out.done());
}

// Everything zelbundle list learns of record `index`, without writing a file: its row of
// `zelbundle list --json`, with "status_text", the status as `zelbundle list -l` shows it. Each
// entry is decoded once, however many records name it (while there is room to remember what it
// gave).
EMSCRIPTEN_KEEPALIVE const char* zel_entry(zel_web::WebSession* session, int index) {
    using namespace zel_web;
    WebSession& s = *session;
    zelmusic::Record record;
    if (!has_record(s, index) || !record_of(s, index, record)) return answer(s, "null");
    const zelmusic::EntryInspection inspection = zelmusic::inspect_entry(*s.bundle, index);
    return answer(s, zelmusic::list_row(record, inspection, true).json);
}

// Extracts record `index` as the WAV file zelextract writes for it, named `zelmusic%03d.wav`,
// or after the record (made safe as `zelbundle extract --names` makes it) when `named` is set.
EMSCRIPTEN_KEEPALIVE const char* zel_extract(zel_web::WebSession* session, int index, int named) {
    using namespace zel_web;
    WebSession& s = *session;
    s.file.clear();
    zelmusic::Record record;
    if (!has_record(s, index) || !record_of(s, index, record)) return answer(s, "null");
    const std::string name = named != 0 ? s.named_files[static_cast<std::size_t>(index)]
                                        : zelmusic::extracted_file_name(index);
    zelmusic::ShortMessages messages;
    const zelmusic::EntryStatus status = zelmusic::extract_wav_short(*s.bundle, index, s.file, messages);
    const bool written = status == zelmusic::EntryStatus::ok;
    JsonObject out;
    out.field("index", std::to_string(index))
        .field("file", zelmusic::json_string(name))
        .field("written", json_bool(written))
        .field("bytes", json_number(s.file.size()))
        .field("status", zelmusic::json_string(zelmusic::outcome_word(status, messages.bytes)))
        .field("messages", zelmusic::json_string(messages.text))
        .field("message_bytes", json_number(messages.bytes));
    return answer(s, out.done());
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* zel_file_data(zel_web::WebSession* session) {
    return session->file.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t zel_file_size(zel_web::WebSession* session) {
    return session->file.size();
}

}  // extern "C"
