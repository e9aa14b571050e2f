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
//   zel_wav_form(session, bytes, size)  the form of a WAV file's samples, for the page to decode
//                            them at their own rate
//   zel_sound_new(session, i, rate, channels, frames, exact, name, match)  room for record i's
//                            new sound (from the file `name`; with `match`, converted to the old
//                            sound's rate and channels as it is read), which the page fills;
//                            zel_sound_drop(session, i) forgets it
//   zel_replace(session)     the bundle with the new sounds, as zelbundle replace makes it, and
//                            the library's events for each record, with their notes and refusals
//                            in the library's words; its bytes as zel_file_data()
#include <emscripten/emscripten.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <cstdint>
#include <cstring>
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
#include "zelmusic/wav_layout.h"

#include "frontend/sound_conversion.h"

namespace zel_web {

// A new sound for a record, as the page decoded it: samples in [-1, 1), channels interleaved.
struct WebSound {
    int index = 0;
    std::string name;  // its file's, as the user gave it
    zelmusic::SoundForm form;
    std::vector<float> samples;
    // "match": converted to these as it is read, as zelbundle replace --match converts (0: its own).
    std::uint32_t match_rate = 0;
    std::uint32_t match_channels = 0;
};

struct WebSession {
    zelmusic::BundlePtr bundle;
    std::vector<WebSound> sounds;          // the records to replace, in the order given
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

// A sound the page holds, as a source for the library: its samples from the start, a piece at a
// time; with "match", converted as zelbundle converts a sound file.
zelmusic::SoundSource source_of(const WebSound& sound) {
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

// Little-endian numbers of a WAV file's header, inside `bytes` or 0.
std::uint32_t little(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    if (at + size > bytes.size()) return 0;
    for (std::size_t i = size; i-- > 0;) value = (value << 8) | bytes[at + i];
    return value;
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

// The form of a WAV file's samples, for the page to decode it at its own rate: its "fmt " chunk
// (the chunks walked inside the file) and its data chunk as the library reads WAV files
// (zelmusic/wav_layout.h): {"wav", "sample_rate", "channels", "frames", "exact", "cut_short"}.
// "wav" is false for anything else.
EMSCRIPTEN_KEEPALIVE const char* zel_wav_form(zel_web::WebSession* session, const std::uint8_t* data,
                                              std::size_t size) {
    using namespace zel_web;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto tag_at = [&](std::size_t at, const char* tag) {
        return at + 4 <= bytes.size() && std::memcmp(bytes.data() + at, tag, 4) == 0;
    };
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t format = 0;
    std::uint32_t bits = 0;
    if (tag_at(0, "RIFF") && tag_at(8, "WAVE")) {
        for (std::size_t at = 12; at + 8 <= bytes.size();) {
            const std::size_t length = little(bytes, at + 4, 4);
            if (tag_at(at, "fmt ") && length >= 16) {
                format = little(bytes, at + 8, 2);
                channels = little(bytes, at + 10, 2);
                rate = little(bytes, at + 12, 4);
                bits = little(bytes, at + 22, 2);
                if (format == 0xFFFE && length >= 26) format = little(bytes, at + 32, 2);
                break;
            }
            if (length > bytes.size() - at - 8) break;
            at += 8 + length + (length & 1);
        }
    }
    zelmusic::WavSampleForm form;
    form.channels = channels;
    form.sample_bytes = (format == 1 || format == 3) ? (bits + 7) / 8 : 0;
    form.pcm16 = format == 1 && bits == 16;
    const zelmusic::ByteReader read = [&](std::uint64_t offset, std::span<std::uint8_t> out) {
        if (offset > bytes.size() || out.size() > bytes.size() - offset) return false;
        std::copy_n(bytes.data() + offset, out.size(), out.data());
        return true;
    };
    const bool usable = rate != 0 && channels != 0 && form.sample_bytes != 0;
    const zelmusic::WavData wav = usable ? zelmusic::read_wav_data(size, read, form) : zelmusic::WavData{};
    const bool ok = usable && (wav.status == zelmusic::WavDataStatus::ok ||
                               wav.status == zelmusic::WavDataStatus::cut_short);
    JsonObject out;
    out.field("wav", json_bool(ok))
        .field("sample_rate", json_number(rate))
        .field("channels", json_number(channels))
        .field("frames", json_number(ok ? wav.frames : 0))
        .field("exact", json_bool(ok && wav.exact_samples))
        .field("cut_short", json_bool(wav.status == zelmusic::WavDataStatus::cut_short));
    return answer(*session, out.done());
}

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
    JsonObject out;
    out.field("status", zelmusic::json_string(zelmusic::status_name(result.status)))
        .field("summary", zelmusic::json_string(result.status == zelmusic::ReplaceStatus::ok
                                                    ? zelmusic::summary_text(summary)
                                                    : std::string()))
        .field("entry", std::to_string(result.entry))
        .field("messages", zelmusic::json_string(diagnostics_line(result.diagnostics)))
        .field("events", events + "]");
    return answer(s, out.done());
}


EMSCRIPTEN_KEEPALIVE const std::uint8_t* zel_file_data(zel_web::WebSession* session) {
    return session->file.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t zel_file_size(zel_web::WebSession* session) {
    return session->file.size();
}

}  // extern "C"
