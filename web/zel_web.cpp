// The extractor in a web page: a small C API over the library and zelbundle's shared parts,
// built to WebAssembly for web/worker.js. All of the page's C++ is here.
//
// A session holds one opened bundle. The page's worker mounts the chosen file in the module's
// file system and opens it by name, so the bundle is read in pieces as zelbundle reads a file,
// and zelbundle's own messages about a file that is not a bundle go to standard error, where the
// worker collects them. Each answer is JSON text owned by the session, valid until its next call:
//
//   zel_open(session, name)  {"bundle", "opened", "records", "directory_truncated", "names",
//                             "labels", "numbered_files", "named_files"}
//   zel_entry(session, i)    the record's row, with the fields of `zelbundle list --json` and
//                            "status_text", the status column of `zelbundle list`
//   zel_extract(session, i, named)  {"index", "file", "written", "status", "messages",
//                            "message_bytes"}; the WAV file's bytes are zel_file_data() and
//                            zel_file_size() until the next extraction
#include <emscripten/emscripten.h>

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bundle/bundle_stream.h"
#include "bundle/directory.h"
#include "bundle/extract.h"
#include "output/console.h"
#include "output/file_writer.h"
#include "output/wav.h"
#include "programs/zelbundle/entries.h"
#include "programs/zelbundle/safe_names.h"
#include "programs/zelbundle/text.h"

namespace zel {

// What one entry's messages leave behind: their first shown_message_bytes, and the position and
// furthest reach of the writes, as a file would have them. A broken sound can say a message per
// few bytes of its garbage; this keeps the memory for it fixed.
struct KeptMessages {
    char head[shown_message_bytes] = {};
    std::uint64_t position = 0;
    std::uint64_t end = 0;
};

struct WebSession {
    OpenedBundle bundle;
    bool opened = false;
    std::unique_ptr<Workspace> workspace = std::make_unique<Workspace>();
    KeptMessages kept;
    MessageLog log;  // its file writes into `kept`
    std::vector<std::string> named_files;
    std::string answer;             // the last JSON answer
    std::vector<std::uint8_t> file; // the last extracted file
};

namespace {

ssize_t kept_write(void* cookie, const char* bytes, size_t count) {
    KeptMessages& kept = *static_cast<KeptMessages*>(cookie);
    if (kept.position < sizeof kept.head) {
        const std::size_t at = static_cast<std::size_t>(kept.position);
        std::memcpy(kept.head + at, bytes, std::min(count, sizeof kept.head - at));
    }
    kept.position += count;
    kept.end = std::max(kept.end, kept.position);
    return static_cast<ssize_t>(count);
}

ssize_t kept_read(void* cookie, char* bytes, size_t count) {
    KeptMessages& kept = *static_cast<KeptMessages*>(cookie);
    const std::uint64_t stop = std::min<std::uint64_t>(kept.end, sizeof kept.head);
    if (kept.position >= stop) return 0;
    const std::size_t at = static_cast<std::size_t>(kept.position);
    const std::size_t n = std::min(count, static_cast<std::size_t>(stop) - at);
    std::memcpy(bytes, kept.head + at, n);
    kept.position += n;
    return static_cast<ssize_t>(n);
}

int kept_seek(void* cookie, off_t* offset, int whence) {
    KeptMessages& kept = *static_cast<KeptMessages*>(cookie);
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<std::int64_t>(kept.position);
    else if (whence == SEEK_END) base = static_cast<std::int64_t>(kept.end);
    const std::int64_t target = base + *offset;
    if (target < 0) return -1;
    kept.position = static_cast<std::uint64_t>(target);
    *offset = static_cast<off_t>(target);
    return 0;
}

int kept_close(void*) { return 0; }

// A message log as zelbundle keeps one, over `kept` rather than a temporary file.
void open_kept_log(WebSession& session) {
    const cookie_io_functions_t functions{kept_read, kept_write, kept_seek, kept_close};
    session.log.file.reset(fopencookie(&session.kept, "w+", functions));
    session.log.console.echo = session.log.file.get();
    session.log.console.keep_text = session.log.file == nullptr;
}

std::string number(std::uint64_t value) { return std::to_string(value); }

std::string json_value(bool known, const std::string& value) { return known ? value : "null"; }

// As `zelbundle list` says it: "failed" when no file would be written, else "ok" or, when the
// extractor said something, "warning".
const char* outcome_word(bool written, std::uint64_t message_bytes) {
    if (!written) return "failed";
    return message_bytes == 0 ? "ok" : "warning";
}

// The status column of `zelbundle list`: the word, then the messages on one line.
std::string status_text(const char* word, const std::string& messages, std::uint64_t total) {
    std::string text = word;
    if (total == 0) return text;
    text += ": " + message_line(messages);
    if (total > messages.size()) text += " ...";
    return text;
}

std::string json_strings(const std::vector<std::string>& values, bool shown) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        out += json_string(shown ? printable(values[i]) : values[i]);
    }
    return out + "]";
}

const char* answer(WebSession& session, std::string text) {
    session.answer = std::move(text);
    return session.answer.c_str();
}

bool has_record(const WebSession& session, int index) {
    return session.opened && index >= 0 &&
           static_cast<std::size_t>(index) < session.bundle.directory.size();
}

}  // namespace

}  // namespace zel

extern "C" {

EMSCRIPTEN_KEEPALIVE zel::WebSession* zel_session_new() {
    auto session = std::make_unique<zel::WebSession>();
    zel::open_kept_log(*session);
    return session.release();
}

EMSCRIPTEN_KEEPALIVE void zel_session_delete(zel::WebSession* session) { delete session; }

// Opens the bundle `path`; what is wrong with it is said on standard error, as zelbundle says it.
EMSCRIPTEN_KEEPALIVE const char* zel_open(zel::WebSession* session, const char* path) {
    using namespace zel;
    WebSession& s = *session;
    s.opened = open_bundle(path, s.bundle);
    if (!s.opened) s.bundle.directory.clear();
    std::vector<std::string> names;
    std::vector<std::string> numbered;
    for (std::size_t i = 0; i < s.bundle.directory.size(); ++i) {
        names.push_back(entry_name(s.bundle.directory[i]));
        numbered.push_back(output_file_name(static_cast<int>(i)));
    }
    s.named_files = safe_file_names(s.bundle.directory);
    return answer(s, "{\"bundle\": " + json_string(path) +
                         ", \"opened\": " + (s.opened ? "true" : "false") +
                         ", \"records\": " + number(s.bundle.directory.size()) +
                         ", \"directory_truncated\": " + (s.bundle.records_cut ? "true" : "false") +
                         ", \"names\": " + json_strings(names, false) +
                         ", \"labels\": " + json_strings(names, true) +
                         ", \"numbered_files\": " + json_strings(numbered, false) +
                         ", \"named_files\": " + json_strings(s.named_files, false) + "}");
}

// Everything zelbundle list learns of record `index`, without writing a file.
EMSCRIPTEN_KEEPALIVE const char* zel_entry(zel::WebSession* session, int index) {
    using namespace zel;
    WebSession& s = *session;
    if (!has_record(s, index)) return answer(s, "null");
    const BundleEntry& entry = s.bundle.directory[static_cast<std::size_t>(index)];
    EntryInfo info;
    inspect_entry(s.bundle.stream, s.bundle.directory, index, *s.workspace, s.log, info);

    const SoundFormat& format = info.header.format;
    std::string codecs = "[";
    for (std::size_t i = 0; i < info.codecs.size(); ++i) {
        if (i > 0) codecs += ", ";
        codecs += number(info.codecs[i]);
    }
    codecs += "]";
    double seconds = 0;
    std::string duration;
    if (info.parsed && sound_duration(info.header, seconds)) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
        duration = buffer;
    }
    const char* word = outcome_word(info.status == EntryStatus::ok, info.message_bytes);
    return answer(s, "{\"index\": " + std::to_string(index) +
                         ", \"name\": " + json_string(entry_name(entry)) +
                         ", \"offset\": " + number(entry.offset) +
                         ", \"blocks\": " + json_value(info.table_read, number(info.block_count)) +
                         ", \"codecs\": " + json_value(info.table_read, codecs) +
                         ", \"compressed_bytes\": " +
                         json_value(info.table_read, number(info.compressed_bytes)) +
                         ", \"assembled_bytes\": " +
                         json_value(info.assembled, number(info.assembled_bytes)) +
                         ", \"bits_per_sample\": " +
                         json_value(info.parsed, number(format.bits_per_sample)) +
                         ", \"sample_rate\": " +
                         json_value(info.parsed, number(format.sample_rate)) +
                         ", \"channels\": " + json_value(info.parsed, number(format.channels)) +
                         ", \"duration\": " + json_value(!duration.empty(), duration) +
                         ", \"status\": \"" + word + "\"" +
                         ", \"messages\": " + json_string(info.messages) +
                         ", \"message_bytes\": " + number(info.message_bytes) +
                         ", \"status_text\": " +
                         json_string(status_text(word, info.messages, info.message_bytes)) + "}");
}

// Extracts record `index` as the WAV file zelextract writes for it, named `zelmusic%03d.wav`,
// or after the record (made safe as `zelbundle extract --names` makes it) when `named` is set.
EMSCRIPTEN_KEEPALIVE const char* zel_extract(zel::WebSession* session, int index, int named) {
    using namespace zel;
    WebSession& s = *session;
    s.file.clear();
    if (!has_record(s, index)) return answer(s, "null");
    const std::string name = named != 0 ? s.named_files[static_cast<std::size_t>(index)]
                                        : output_file_name(index);
    const FileWriter writer = [&s](const std::string&, FilePieces pieces) {
        s.file.clear();
        for (const std::span<const std::uint8_t> piece : pieces) {
            s.file.insert(s.file.end(), piece.begin(), piece.end());
        }
        return std::string();
    };
    clear_messages(s.log);
    const EntryStatus status = extract_sound(s.bundle.stream, s.bundle.directory, index, name,
                                             *s.workspace, writer, s.log.console);
    std::uint64_t total = 0;
    const std::string messages = logged_messages(s.log, shown_message_bytes, total);
    const bool written = status == EntryStatus::written;
    if (!written) s.file.clear();
    return answer(s, "{\"index\": " + std::to_string(index) + ", \"file\": " + json_string(name) +
                         ", \"written\": " + (written ? "true" : "false") +
                         ", \"bytes\": " + number(s.file.size()) +
                         ", \"status\": \"" + outcome_word(written, total) + "\"" +
                         ", \"messages\": " + json_string(messages) +
                         ", \"message_bytes\": " + number(total) + "}");
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* zel_file_data(zel::WebSession* session) {
    return session->file.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t zel_file_size(zel::WebSession* session) {
    return session->file.size();
}

}  // extern "C"
