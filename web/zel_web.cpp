// The extractor and replacer in a web page: a small C API over the public library, built to
// WebAssembly for web/worker.js. All of the page's C++ is here.
//
// A session holds one opened bundle. The page's worker mounts the chosen file in the module's
// file system and opens it by name, so the bundle is read in pieces as zelbundle reads a file.
// Each answer is JSON text owned by the session, valid until its next call:
//
//   zel_open(session, name)  {"bundle", "opened", "problem" (zelbundle's words for what is wrong
//                             with the file, a file that looks cut short said as such, or ""), "records", "directory_truncated",
//                             "matches" (whether "match" converts: the page has libsoxr), "names",
//                             "labels", "numbered_files", "named_files"}; the page lists every
//                             record at once, so it takes bundles of at most
//                             max_whole_directory_records records (as list -1 does)
//   zel_entry(session, i)    the record's row, with the fields of `zelbundle list --json` and
//                            "status_text", the status as `zelbundle list -l` shows it
//   zel_extract(session, i, named)  {"index", "file", "written", "status", "messages",
//                            "message_bytes"}; the WAV file's bytes are zel_file_data() and
//                            zel_file_size() until the next extraction
//   zel_sound_file(session, i, folder, name, match)  record i's new sound from the file `name`
//                            in `folder`, read with libsndfile by frontend/'s reader as zelbundle
//                            reads it (with `match`, converted to the old sound's rate and
//                            channels as it is read, as replace --match converts it): {"read"
//                            (false: libsndfile reads no sound in it), "error", "sample_rate",
//                            "channels", "frames", "exact", "encoding", "notes", "samples"} of the
//                            sound as it is packed; its samples, for the page to show, are
//                            zel_samples()
//   zel_sound_new(session, i, rate, channels, frames, exact, name, match)  room for record i's
//                            new sound, decoded by the browser from the file `name` (with
//                            `match`, converted as above as it is read), which the page fills;
//                            zel_sound_drop(session, i) forgets either
//   zel_preview(session, i)  record i's new sound as the bundle will hold it, for the page to
//                            play: {"written", "status", "messages"}; the WAV file's bytes as
//                            zel_file_data()
//   zel_replace(session)     the bundle with the new sounds, as zelbundle replace makes it, and
//                            the library's events for each record, with their notes and refusals
//                            in the library's words; its bytes as zel_file_data()
#include <emscripten/emscripten.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zelmusic/bundle.h"
#include "zelmusic/inspect.h"
#include "zelmusic/names.h"
#include "zelmusic/pack.h"
#include "zelmusic/sound_notes.h"
#include "zelmusic/sound_source.h"
#include "zelmusic/status_names.h"
#include "zelmusic/text.h"

#include "frontend/sound_file.h"

#include "frontend/sound_conversion.h"

namespace zel_web {

// A new sound for a record: a sound file read with libsndfile as zelbundle reads it, from its
// folder in the module's file system, or samples the browser decoded (in [-1, 1), channels
// interleaved).
struct WebSound {
    int index = 0;
    std::string name;  // its file's, as the user gave it
    zelmusic::SoundForm form;
    std::vector<float> samples;                  // decoded by the browser
    // "match" of a sound the browser decoded: converted to these as it is read, as zelbundle
    // replace --match converts (0: its own). A sound file's are its reader's.
    std::uint32_t match_rate = 0;
    std::uint32_t match_channels = 0;
    std::string folder;                          // the file's, when read with libsndfile
    std::unique_ptr<zel::SoundFileSource> file;  // read with libsndfile, when set
};

struct WebSession {
    zelmusic::BundlePtr bundle;
    std::vector<WebSound> sounds;          // the records to replace, in the order given
    bool opened = false;
    std::uint64_t records = 0;
    std::vector<std::string> named_files;  // the names of zelbundle extract --names
    std::string answer;                    // the last JSON answer
    std::vector<std::uint8_t> file;        // the last extracted file
    std::vector<float> samples;            // the samples of the last sound file read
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

// The diagnostics' messages as the extractor says them, on one line.
std::string diagnostics_line(const std::vector<zelmusic::Diagnostic>& diagnostics) {
    std::string text;
    for (const zelmusic::Diagnostic& diagnostic : diagnostics) text += zelmusic::diagnostic_text(diagnostic);
    return zelmusic::message_line(text);
}

// The notes of an event: each with its kind and the library's words.
std::string notes_json(const std::vector<zelmusic::SoundNote>& notes) {
    std::string out = "[";
    for (const zelmusic::SoundNote& note : notes) {
        if (out.size() > 1) out += ',';
        JsonObject item;
        item.field("kind", zelmusic::json_string(zelmusic::kind_name(note.kind)))
            .field("text", zelmusic::json_string(zelmusic::note_text(note)));
        out += item.done();
    }
    return out + "]";
}

// The file name of record `record`'s new sound, quoted as zelbundle quotes the user's files.
std::string sound_shown(const WebSession& session, int record) {
    for (const WebSound& sound : session.sounds) {
        if (sound.index == record) return "\"" + zelmusic::printable_name(sound.name) + "\"";
    }
    return "the sound";
}

std::string event_json(const WebSession& session, const zelmusic::ReplaceEvent& event) {
    const zelmusic::SoundFacts& facts = event.sound;
    std::string codecs = "[";
    for (const std::uint32_t codec : facts.codecs) {
        if (codecs.size() > 1) codecs += ',';
        codecs += std::to_string(codec);
    }
    codecs += ']';
    JsonObject out;
    out.field("kind", zelmusic::json_string(zelmusic::event_name(event.kind)))
        .field("record", std::to_string(event.record))
        .field("status", zelmusic::json_string(zelmusic::status_name(event.status)))
        .field("sample_rate", json_number(facts.form.sample_rate))
        .field("channels", json_number(facts.form.channels))
        .field("frames", json_number(facts.form.frames))
        .field("sample_room", json_number(facts.sample_room))
        .field("limit", zelmusic::json_string(zelmusic::limit_name(facts.limit)))
        .field("bound", json_number(facts.bound))
        .field("samples", json_number(facts.samples))
        .field("blocks", json_number(facts.blocks))
        .field("bytes", json_number(facts.bytes))
        .field("codecs", codecs)
        .field("clamped", json_number(facts.clamped))
        .field("messages", zelmusic::json_string(diagnostics_line(event.diagnostics)))
        // The library's words: the notes, each and on one line as zelbundle prints them, and
        // for a sound refused, why.
        .field("notes", notes_json(event.notes))
        .field("notes_line", zelmusic::json_string(zelmusic::notes_line(event.notes)))
        .field("refusal", zelmusic::json_string(event.kind == zelmusic::EntryEvent::failed
                                                    ? zelmusic::refusal_text(event.status, facts,
                                                                             sound_shown(session, event.record))
                                                    : std::string()));
    return out.done();
}

// `source`, opened inside `folder`: a sound file is named in its messages by its own name, as the
// page's user knows it, and each file has a folder of its own, so two of one name can be given.
// Once it is open, its reads do not depend on the folder.
zelmusic::SoundSource in_folder(const std::string& folder, zelmusic::SoundSource source) {
    source.open = [folder, open = std::move(source.open)](zelmusic::SoundForm& form) {
        char here[1024];
        if (::getcwd(here, sizeof here) == nullptr || ::chdir(folder.c_str()) != 0) return false;
        const bool opened = open(form);
        return ::chdir(here) == 0 && opened;
    };
    return source;
}

// Where a source over a sound the page holds has got to, and its conversion for "match".
struct Reading {
    std::size_t at = 0;
    zel::SoundConversionPtr conversion;
};

// The next frames of `sound` from `reading.at` into `samples`.
std::int64_t held_frames(const WebSound& sound, Reading& reading, std::span<double> samples) {
    const std::size_t channels = sound.form.channels;
    const std::size_t left = (sound.samples.size() - reading.at) / channels;
    const std::size_t frames = std::min(left, samples.size() / channels);
    for (std::size_t i = 0; i < frames * channels; ++i) samples[i] = sound.samples[reading.at + i];
    reading.at += frames * channels;
    return static_cast<std::int64_t>(frames);
}

// A sound the page holds, as a source for the library: its file, read as zelbundle reads it, or
// the browser's samples from the start, a piece at a time; with "match", converted as zelbundle
// converts a sound file.
zelmusic::SoundSource source_of(const WebSound& sound) {
    if (sound.file) return in_folder(sound.folder, zel::sound_file_source(*sound.file));
    auto reading = std::make_shared<Reading>();
    zelmusic::SoundSource source;
    source.on_workers = false;
    source.open = [&sound, reading](zelmusic::SoundForm& form) {
        reading->at = 0;
        reading->conversion.reset();
        form = sound.form;
        const std::uint32_t rate = sound.match_rate != 0 ? sound.match_rate : form.sample_rate;
        const std::uint32_t channels = sound.match_channels != 0 ? sound.match_channels : form.channels;
        if (rate == form.sample_rate && channels == form.channels) return true;
        std::string why;
        reading->conversion = zel::start_conversion(
            form.sample_rate, form.channels, rate, channels, form.frames,
            [&sound, reading](std::span<double> samples) { return held_frames(sound, *reading, samples); }, why);
        if (!reading->conversion) return false;
        form.converted_from_rate = form.sample_rate;
        form.converted_from_channels = form.channels;
        form.frames = zel::converted_frames(form.frames, form.sample_rate, rate);
        form.sample_rate = rate;
        form.channels = channels;
        form.exact_samples = false;
        form.stated_rate = 0;
        return true;
    };
    source.read = [&sound, reading](std::span<double> samples) -> std::int64_t {
        if (!reading->conversion) return held_frames(sound, *reading, samples);
        zel::ConversionFailure failure = zel::ConversionFailure::none;
        std::string why;
        return zel::read_converted(*reading->conversion, samples, failure, why);
    };
    source.end = [reading]() {
        reading->conversion.reset();
        return true;
    };
    return source;
}

}  // namespace

}  // namespace zel_web

extern "C" {

// The page runs on one thread (replace is given threads = 1, and Emscripten's libc without
// threads starts none), but the library's worker start names pthread_attr_setstack, which that
// libc lacks: it is refused here, as the threads it would be for are.
int pthread_attr_setstack(pthread_attr_t*, void*, std::size_t) { return ENOSYS; }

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
            : zelmusic::bundle_problem_text(path, opened.diagnostics.back());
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
        .field("matches", json_bool(zel::converts_sounds()))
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

// Reads the sound file `name` in `folder` as the new sound of record `index` (replacing one
// given before), with frontend/'s reader, as zelbundle replace reads it, and with `match`
// converted as its --match converts; its samples as they are packed, as floats for the page's
// waveform, are zel_samples() until the next call. Kept only when it can be read.
EMSCRIPTEN_KEEPALIVE const char* zel_sound_file(zel_web::WebSession* session, int index, const char* folder,
                                                const char* name, int match) {
    using namespace zel_web;
    WebSession& s = *session;
    std::erase_if(s.sounds, [&](const WebSound& sound) { return sound.index == index; });
    s.samples.clear();
    if (!has_record(s, index)) return answer(s, "null");
    WebSound sound;
    sound.index = index;
    sound.name = name;
    sound.folder = folder;
    sound.file = std::make_unique<zel::SoundFileSource>();
    zel::SoundFileSource& file = *sound.file;
    file.path = name;
    // "match": the old sound's rate and channels, when it has a sound (else the new one keeps
    // its own, and the library's note says the old has none to keep).
    if (match != 0 && zel::converts_sounds()) {
        zel::entry_match_form(*s.bundle, index, file.match_rate, file.match_channels);
    }
    zelmusic::SoundSource source = source_of(sound);
    bool read = source.open(sound.form);
    // The samples, up to what no entry holds (the library's replace then says it is too long).
    constexpr std::size_t most_samples = std::size_t{1} << 26;
    std::vector<double> piece(std::size_t{4096} * 2);
    while (read && s.samples.size() <= most_samples) {
        const std::int64_t frames = source.read(piece);
        if (frames < 0) read = false;
        if (frames <= 0) break;
        const std::size_t count = static_cast<std::size_t>(frames) * sound.form.channels;
        for (std::size_t i = 0; i < count; ++i) s.samples.push_back(static_cast<float>(piece[i]));
    }
    if (file.input.file != nullptr && !source.end()) read = false;
    if (const std::uint64_t whole = sound.form.frames * sound.form.channels; s.samples.size() > whole) {
        s.samples.resize(static_cast<std::size_t>(whole));
    }
    const zel::SoundInput& input = file.input;
    JsonObject out;
    out.field("read", json_bool(!input.not_a_sound))
        .field("error", zelmusic::json_string(read ? "" : file.error))
        .field("sample_rate", json_number(sound.form.sample_rate))
        .field("channels", json_number(sound.form.channels))
        .field("frames", json_number(sound.form.frames))
        .field("exact", json_bool(sound.form.exact_samples))
        .field("encoding", zelmusic::json_string(input.encoding))
        .field("notes", json_strings(input.notes, false))
        .field("samples", json_number(s.samples.size()));
    if (read) {
        s.sounds.push_back(std::move(sound));
    } else {
        s.samples.clear();
    }
    return answer(s, out.done());
}

EMSCRIPTEN_KEEPALIVE const float* zel_samples(zel_web::WebSession* session) { return session->samples.data(); }

// Room for the new sound of record `index` (replacing one given before): `frames` frames of
// `channels` samples, which the page writes before the next call. Null when it cannot be had.
EMSCRIPTEN_KEEPALIVE float* zel_sound_new(zel_web::WebSession* session, int index, std::uint32_t sample_rate,
                                          std::uint32_t channels, double frames, int exact, const char* name,
                                          int match) {
    using namespace zel_web;
    WebSession& s = *session;
    std::erase_if(s.sounds, [&](const WebSound& sound) { return sound.index == index; });
    // Far more samples than an entry holds (its assembled sound is at most 30,000,000 bytes) are
    // refused before they are asked for.
    constexpr double most_samples = double(std::uint64_t{1} << 26);
    if (!has_record(s, index) || sample_rate == 0 || channels == 0 || channels > 2 || !(frames >= 0) ||
        frames * channels > most_samples) {
        return nullptr;
    }
    WebSound sound;
    sound.index = index;
    sound.name = name != nullptr ? name : "";
    sound.form.sample_rate = sample_rate;
    sound.form.channels = channels;
    sound.form.frames = static_cast<std::uint64_t>(frames);
    sound.form.exact_samples = exact != 0;
    sound.samples.assign(static_cast<std::size_t>(sound.form.frames * channels), 0.0f);
    // "match": the old sound's rate and channels, when it has a sound (else the new one keeps
    // its own, and the library's note says the old has none to keep).
    if (match != 0 && zel::converts_sounds()) {
        zel::entry_match_form(*s.bundle, index, sound.match_rate, sound.match_channels);
    }
    s.sounds.push_back(std::move(sound));
    return s.sounds.back().samples.data();
}

// The new sound of record `index` as the new bundle will hold it, for the page to play (the
// browser plays no AIFF file, and this is the sound as it is packed): the sound packed alone into
// a bundle in memory, and that entry extracted as zelextract writes it. {"written", "status",
// "messages"}; the WAV file's bytes are zel_file_data() and zel_file_size().
EMSCRIPTEN_KEEPALIVE const char* zel_preview(zel_web::WebSession* session, int index) {
    using namespace zel_web;
    WebSession& s = *session;
    s.file.clear();
    const auto sound = std::find_if(s.sounds.begin(), s.sounds.end(),
                                    [&](const WebSound& given) { return given.index == index; });
    if (sound == s.sounds.end()) return answer(s, "null");
    std::vector<zelmusic::PackSource> sources;
    sources.push_back({"PREVIEW", "SND", source_of(*sound)});
    std::vector<std::uint8_t> packed;
    zelmusic::PackOptions options;
    options.threads = 1;
    bool written = false;
    std::string status = "not packed";
    zelmusic::ShortMessages messages;
    if (zelmusic::pack_bundle(sources, packed, options).status == zelmusic::PackStatus::ok) {
        const zelmusic::OpenResult opened = zelmusic::open_bundle_memory(std::move(packed));
        if (opened.bundle != nullptr) {
            const zelmusic::EntryStatus extracted = zelmusic::extract_wav_short(*opened.bundle, 0, s.file, messages);
            written = extracted == zelmusic::EntryStatus::ok;
            status = zelmusic::outcome_word(extracted, messages.bytes);
        }
    }
    if (!written) s.file.clear();
    JsonObject out;
    out.field("written", json_bool(written))
        .field("status", zelmusic::json_string(status))
        .field("messages", zelmusic::json_string(messages.text));
    return answer(s, out.done());
}

// Forgets the new sound of record `index`.
EMSCRIPTEN_KEEPALIVE void zel_sound_drop(zel_web::WebSession* session, int index) {
    std::erase_if(session->sounds, [&](const zel_web::WebSound& sound) { return sound.index == index; });
}

// The bundle with the records' new sounds, as zelbundle replace makes it: {"status", "summary"
// (the closing line zelbundle says), "entry", "messages", "events": [each event of the
// library's replace, in order]}; the bundle's bytes are
// zel_file_data() and zel_file_size() when the status is "ok".
EMSCRIPTEN_KEEPALIVE const char* zel_replace(zel_web::WebSession* session) {
    using namespace zel_web;
    WebSession& s = *session;
    s.file.clear();
    if (!s.opened) return answer(s, "null");
    std::vector<zelmusic::ReplaceSource> sources;
    for (const WebSound& sound : s.sounds) sources.push_back({sound.index, source_of(sound)});
    std::string events = "[";
    zelmusic::WriteSummary summary;
    zelmusic::ReplaceOptions options;
    options.threads = 1;
    options.events = [&](const zelmusic::ReplaceEvent& event) {
        zelmusic::count_event(summary, event);
        if (events.size() > 1) events += ',';
        events += event_json(s, event);
    };
    const zelmusic::ReplaceResult result = zelmusic::replace_bundle(*s.bundle, sources, {}, s.file, options);
    if (result.status != zelmusic::ReplaceStatus::ok) s.file.clear();
    summary.bytes = s.file.size();
    // Why a sound file could not be read, in frontend/'s words, by record.
    JsonObject source_errors;
    for (const WebSound& sound : s.sounds) {
        if (sound.file && !sound.file->error.empty()) {
            source_errors.field(std::to_string(sound.index).c_str(), zelmusic::json_string(sound.file->error));
        }
    }
    JsonObject out;
    out.field("status", zelmusic::json_string(zelmusic::status_name(result.status)))
        .field("summary", zelmusic::json_string(result.status == zelmusic::ReplaceStatus::ok
                                                    ? zelmusic::summary_text(summary)
                                                    : std::string()))
        .field("entry", std::to_string(result.entry))
        .field("messages", zelmusic::json_string(diagnostics_line(result.diagnostics)))
        .field("events", events + "]")
        .field("source_errors", source_errors.done());
    return answer(s, out.done());
}


EMSCRIPTEN_KEEPALIVE const std::uint8_t* zel_file_data(zel_web::WebSession* session) {
    return session->file.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t zel_file_size(zel_web::WebSession* session) {
    return session->file.size();
}

}  // extern "C"
