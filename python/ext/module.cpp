// The compiled part of the Python package zelmusic: the public library's calls over an open
// bundle, with the interpreter's lock released while entries are decoded and files written. The
// package's Python code (src/zelmusic/__init__.py) makes the exceptions, the warnings and the
// records of what these give; here every problem is handed back as a status and diagnostics.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <zelmusic/status_names.h>
#include <zelmusic/zelmusic.h>

#include "frontend/sound_conversion.h"
#include "frontend/sound_file.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <span>
#include <memory>
#include <mutex>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// Bytes of the bundle (names, tags, messages) as text: each byte the code point of its value,
// so that any bytes come through and go back unchanged (latin-1).
py::str byte_text(const std::string& bytes) {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeLatin1(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), nullptr));
}

std::string tag_bytes(std::uint32_t tag) {
    std::string text(4, '\0');
    for (int i = 0; i < 4; ++i) text[static_cast<std::size_t>(i)] = static_cast<char>((tag >> (24 - 8 * i)) & 0xffU);
    return text;
}

py::list diagnostic_list(const std::vector<zelmusic::Diagnostic>& diagnostics) {
    py::list out;
    for (const zelmusic::Diagnostic& diagnostic : diagnostics) out.append(py::cast(diagnostic));
    return out;
}

// An open bundle shared by Python threads: the library's bundle is used by one thread at a
// time, so each call takes it (Taken), with the interpreter's lock released first. `user` is the
// thread that has it, which may be calling back into Python (a progress callable).
struct OpenBundle {
    zelmusic::BundlePtr bundle;
    std::mutex lock;
    std::atomic<std::thread::id> user{};
};

// The bundle taken for this thread until the end of the scope. A callback that reaches for the
// bundle its own call holds raises, where waiting would never end.
struct Taken {
    OpenBundle& open;
    std::unique_lock<std::mutex> lock;

    explicit Taken(OpenBundle& given) : open(given), lock(given.lock, std::defer_lock) {
        if (open.user.load() == std::this_thread::get_id()) {
            throw std::runtime_error("the bundle is in use by the call this callback is part of");
        }
        lock.lock();
        open.user = std::this_thread::get_id();
    }
    Taken(const Taken&) = delete;
    Taken& operator=(const Taken&) = delete;
    ~Taken() { open.user = std::thread::id{}; }
};

zelmusic::Bundle& held(OpenBundle& open) {
    if (!open.bundle) throw std::invalid_argument("the bundle is closed");
    return *open.bundle;
}

// What opening gave: the bundle or none, the status's name, the errno and the diagnostics.
py::tuple opened(zelmusic::OpenResult result) {
    py::object bundle = py::none();
    if (result.bundle) {
        auto open = std::make_shared<OpenBundle>();
        open->bundle = std::move(result.bundle);
        bundle = py::cast(open);
    }
    return py::make_tuple(bundle, zelmusic::status_name(result.status), result.error, diagnostic_list(result.diagnostics));
}

py::bytes as_bytes(const std::vector<std::uint8_t>& bytes) {
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The samples of entry `index` as an array of shape (frames, channels) that owns the vector
// it was read into: int16 as the WAV file holds them, or with `raw` the 12-bit values (uint16).
py::tuple samples(OpenBundle& open, int index, bool raw) {
    auto sound = std::make_unique<zelmusic::Samples>();
    zelmusic::EntryResult result;
    {
        py::gil_scoped_release unlocked;
        const Taken taken(open);
        result = zelmusic::read_samples(held(open), index, *sound);
    }
    const std::size_t channels = sound->channels == 0 ? 1 : sound->channels;
    const std::size_t frames = sound->samples.size() / channels;
    py::object array = py::none();
    if (result.status == zelmusic::EntryStatus::ok) {
        const std::vector<py::ssize_t> shape = {static_cast<py::ssize_t>(frames), static_cast<py::ssize_t>(channels)};
        if (raw) {
            auto values = std::make_unique<std::vector<std::uint16_t>>(sound->samples.size());
            for (std::size_t i = 0; i < sound->samples.size(); ++i) {
                (*values)[i] = static_cast<std::uint16_t>((sound->samples[i] >> 4) + 2048);
            }
            std::uint16_t* data = values->data();
            py::capsule owner(values.release(), [](void* p) { delete static_cast<std::vector<std::uint16_t>*>(p); });
            array = py::array_t<std::uint16_t>(shape, data, owner);
        } else {
            std::int16_t* data = sound->samples.data();
            py::capsule owner(sound.release(), [](void* p) { delete static_cast<zelmusic::Samples*>(p); });
            array = py::array_t<std::int16_t>(shape, data, owner);
        }
    }
    return py::make_tuple(array, zelmusic::status_name(result.status), result.error, diagnostic_list(result.diagnostics));
}

// The WAV file of entry `index` in zelextract's layout, or with `strict` in the one strict readers
// take (zelbundle's --strict-wav).
py::tuple wav_bytes(OpenBundle& open, int index, bool strict) {
    std::vector<std::uint8_t> wav;
    zelmusic::EntryResult result;
    {
        py::gil_scoped_release unlocked;
        const Taken taken(open);
        const auto put = [&wav](std::span<const std::uint8_t> bytes) {
            wav.insert(wav.end(), bytes.begin(), bytes.end());
            return 0;
        };
        result = zelmusic::extract_wav_stream(held(open), index, put,
                                              strict ? zelmusic::WavLayout::strict : zelmusic::WavLayout::extractor);
    }
    py::object bytes = py::none();
    if (result.status == zelmusic::EntryStatus::ok) bytes = as_bytes(wav);
    return py::make_tuple(bytes, zelmusic::status_name(result.status), result.error, diagnostic_list(result.diagnostics));
}

// The same file written to `file` in `folder` as extraction writes one: (status, error,
// diagnostics), every diagnostic kept.
py::tuple save(OpenBundle& open, int index, const std::string& folder, const std::string& file, bool strict,
               int existing) {
    zelmusic::ExtractOptions options;
    options.ranges = {{static_cast<std::uint64_t>(index), static_cast<std::uint64_t>(index)}};
    options.folder = folder;
    options.file_name = [&file](const zelmusic::Record&) { return file; };
    options.layout = strict ? zelmusic::WavLayout::strict : zelmusic::WavLayout::extractor;
    options.existing = static_cast<zelmusic::ExistingFile>(existing);
    options.kept_text_bytes = SIZE_MAX;
    zelmusic::ExtractEvent last;
    last.status = zelmusic::EntryStatus::no_record;
    zelmusic::ExtractCallbacks callbacks;
    callbacks.event = [&last](const zelmusic::ExtractEvent& event) {
        if (event.kind != zelmusic::ExtractEventKind::started) last = event;
    };
    zelmusic::ExtractResult result;
    {
        py::gil_scoped_release unlocked;
        const Taken taken(open);
        result = zelmusic::extract_records(held(open), options, callbacks);
    }
    if (result.status == zelmusic::ExtractStatus::unreadable) last.status = zelmusic::EntryStatus::unreadable;
    const bool done = last.kind == zelmusic::ExtractEventKind::written || last.kind == zelmusic::ExtractEventKind::skipped;
    return py::make_tuple(done ? "ok" : zelmusic::status_name(last.status), last.error, diagnostic_list(last.diagnostics));
}

// The look at entry `index`: its status and diagnostics, and with status ok its sound's format,
// frames and chunks as (tag, length) pairs (their bytes: chunk_bytes).
py::dict inspect(OpenBundle& open, int index) {
    zelmusic::EntryInspection inspection;
    {
        py::gil_scoped_release unlocked;
        const Taken taken(open);
        inspection = zelmusic::inspect_entry(held(open), index);
    }
    py::dict out;
    out["status"] = zelmusic::status_name(inspection.status);
    out["error"] = inspection.read_error;
    out["diagnostics"] = diagnostic_list(inspection.diagnostics);
    const zelmusic::SoundInfo& sound = inspection.sound;
    out["bits"] = sound.bits_per_sample;
    out["rate"] = sound.sample_rate;
    out["channels"] = sound.channels;
    out["frames"] = sound.frame_count;
    out["data_bytes"] = sound.data_bytes;
    py::list chunks;
    for (const zelmusic::SoundChunk& chunk : sound.chunks) {
        chunks.append(py::make_tuple(byte_text(tag_bytes(chunk.tag)), chunk.length));
    }
    out["chunks"] = chunks;
    out["chunk_count"] = sound.chunk_count;
    return out;
}

// The sound's first chunks with their own bytes (zelmusic::chunk_bytes): (status, [(tag, bytes)]),
// the list empty unless the status is ok.
py::tuple chunk_bytes(OpenBundle& open, int index) {
    std::vector<zelmusic::ChunkBytes> chunks;
    zelmusic::EntryStatus status = zelmusic::EntryStatus::ok;
    {
        py::gil_scoped_release unlocked;
        const Taken taken(open);
        status = zelmusic::chunk_bytes(held(open), index, chunks);
    }
    py::list out;
    for (const zelmusic::ChunkBytes& chunk : chunks) {
        out.append(py::make_tuple(byte_text(tag_bytes(chunk.tag)), as_bytes(chunk.bytes)));
    }
    return py::make_tuple(zelmusic::status_name(status), out);
}

// Records `first` on, up to `count`, as (index, name, offset) tuples; None when the directory
// could not be read.
py::object records(OpenBundle& open, std::uint64_t first, std::size_t count) {
    std::vector<zelmusic::Record> read;
    bool ok = false;
    {
        py::gil_scoped_release unlocked;
        const Taken taken(open);
        ok = zelmusic::read_records(held(open), first, count, read);
    }
    if (!ok) return py::none();
    py::list out;
    for (const zelmusic::Record& record : read) {
        out.append(py::make_tuple(record.index, byte_text(record.name), record.offset));
    }
    return out;
}

std::vector<std::string> record_names(OpenBundle& open) {
    std::vector<std::string> names;
    std::vector<zelmusic::Record> read;
    py::gil_scoped_release unlocked;
    const Taken taken(open);
    zelmusic::Bundle& bundle = held(open);
    const std::uint64_t count = zelmusic::record_count(bundle);
    for (std::uint64_t first = 0; first < count; first += read.size()) {
        if (!zelmusic::read_records(bundle, first, 256, read) || read.empty()) {
            throw std::runtime_error("the directory could not be read");
        }
        for (const zelmusic::Record& record : read) names.push_back(record.name);
    }
    return names;
}

std::string latin1(const py::str& text) {
    py::bytes bytes = py::reinterpret_steal<py::bytes>(PyUnicode_AsLatin1String(text.ptr()));
    if (!bytes) throw py::error_already_set();
    return bytes;
}

// The record a name picks, as zelbundle picks one: (status, index, matches).
py::tuple find(OpenBundle& open, const py::str& selector) {
    const std::string wanted = latin1(selector);
    const std::vector<std::string> names = record_names(open);
    const zelmusic::FoundRecord found = zelmusic::find_record(wanted, names);
    return py::make_tuple(zelmusic::status_name(found.status), found.index, found.matches);
}

py::dict event_dict(const zelmusic::ExtractEvent& event) {
    py::dict out;
    out["kind"] = zelmusic::event_name(event.kind);
    // A stale temporary file removed is about no record.
    const bool of_record = event.kind != zelmusic::ExtractEventKind::stale_removed;
    out["index"] = of_record ? py::object(py::int_(event.record.index)) : py::object(py::none());
    out["name"] = byte_text(event.record.name);
    out["file"] = byte_text(event.file);
    out["path"] = byte_text(event.path);
    out["bytes"] = event.bytes;
    out["status"] = zelmusic::status_name(event.status);
    out["error"] = event.error;
    out["shared"] = event.shared;
    out["diagnostics"] = diagnostic_list(event.diagnostics);
    return out;
}

// Every record into `folder` as extract_records writes them, each event handed to `event` with
// the interpreter's lock taken for it. An exception it raises (or a signal's, KeyboardInterrupt)
// is kept and raised at the end: no later record is chosen, nor any later event handed over.
// (status, record).
py::tuple extract_all(OpenBundle& open, const std::string& folder, bool names, unsigned threads,
                      bool strict, int existing, const py::object& event) {
    zelmusic::ExtractOptions options;
    options.folder = folder;
    options.threads = threads;
    options.layout = strict ? zelmusic::WavLayout::strict : zelmusic::WavLayout::extractor;
    options.existing = static_cast<zelmusic::ExistingFile>(existing);
    std::vector<std::string> file_names;
    std::optional<py::error_already_set> raised;
    std::atomic<bool> stop{false};
    options.pick = [&stop](const zelmusic::Record&) { return !stop.load(); };
    zelmusic::ExtractCallbacks callbacks;
    callbacks.event = [&](const zelmusic::ExtractEvent& happened) {
        py::gil_scoped_acquire locked;
        if (raised) return;
        try {
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            if (!event.is_none()) event(event_dict(happened));
        } catch (py::error_already_set& error) {
            raised = std::move(error);
            stop = true;
        }
    };
    zelmusic::ExtractResult result;
    bool names_read = true;
    {
        py::gil_scoped_release unlocked;
        const Taken taken(open);
        zelmusic::Bundle& bundle = held(open);
        if (names) {
            names_read = zelmusic::file_names(bundle, zelmusic::FileNaming::after_records, file_names) ==
                         zelmusic::NamesStatus::ok;
            options.file_name = [&file_names](const zelmusic::Record& record) {
                return file_names[static_cast<std::size_t>(record.index)];
            };
        }
        if (names_read) result = zelmusic::extract_records(bundle, options, callbacks);
    }
    if (raised) throw std::move(*raised);
    if (!names_read) return py::make_tuple("names_unreadable", 0);
    return py::make_tuple(zelmusic::status_name(result.status), result.record);
}

// ---- Writing: sounds from arrays or from sound files, into a new bundle or a bundle replaced --

// A sound given as an array: its samples in [-1, 1) as float64, frames by channels.
struct ArraySound {
    std::string shown;  // for messages
    std::string error;  // why it cannot be packed
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
    std::vector<double> samples;  // channels interleaved
    std::uint64_t done = 0;       // frames read since it was opened
    std::uint32_t match_rate = 0;      // match: converted to these as it is read (0: its own)
    std::uint32_t match_channels = 0;
    zel::SoundConversionPtr conversion;  // while a converted sound is read
};

// The next frames of `sound` as it holds them.
std::int64_t array_frames(ArraySound& sound, std::span<double> out) {
    const std::size_t channels = sound.channels == 0 ? 1 : sound.channels;
    const std::size_t frames_left = sound.samples.size() / channels - static_cast<std::size_t>(sound.done);
    const std::size_t frames = std::min(out.size() / channels, frames_left);
    std::copy_n(sound.samples.begin() + static_cast<std::ptrdiff_t>(sound.done * channels), frames * channels,
                out.begin());
    sound.done += frames;
    return static_cast<std::int64_t>(frames);
}

// An array as a source; with a match form of another rate or channels, converted as zelbundle
// converts a sound file (frontend/sound_conversion.h). A sound of no frames is the library's to
// refuse.
zelmusic::SoundSource array_source(ArraySound& sound) {
    zelmusic::SoundSource source;
    source.open = [&sound](zelmusic::SoundForm& form) {
        sound.done = 0;
        sound.conversion.reset();
        form.sample_rate = sound.sample_rate;
        form.channels = sound.channels;
        form.frames = sound.channels == 0 ? 0 : sound.samples.size() / sound.channels;
        const std::uint32_t rate = sound.match_rate != 0 ? sound.match_rate : form.sample_rate;
        const std::uint32_t channels = sound.match_channels != 0 ? sound.match_channels : form.channels;
        if (rate == form.sample_rate && channels == form.channels) return true;
        if (form.sample_rate == 0 || form.channels == 0) return true;  // the library's bad_format
        std::string why;
        sound.conversion = zel::start_conversion(
            form.sample_rate, form.channels, rate, channels, form.frames,
            [&sound](std::span<double> out) { return array_frames(sound, out); }, why);
        if (!sound.conversion) {
            sound.error = sound.shown + " cannot be converted to " + std::to_string(rate) + " Hz: " + why;
            return false;
        }
        form.converted_from_rate = form.sample_rate;
        form.converted_from_channels = form.channels;
        form.frames = zel::converted_frames(form.frames, form.sample_rate, rate);
        form.sample_rate = rate;
        form.channels = channels;
        return true;
    };
    source.read = [&sound](std::span<double> out) -> std::int64_t {
        if (!sound.conversion) return array_frames(sound, out);
        zel::ConversionFailure failure = zel::ConversionFailure::none;
        std::string why;
        const std::int64_t got = zel::read_converted(*sound.conversion, out, failure, why);
        if (got < 0) sound.error = sound.shown + " cannot be converted: " + why;
        return got;
    };
    source.end = [&sound] {
        sound.conversion.reset();
        return true;
    };
    return source;
}

// The sounds of a pack or a replace, each from an array, a file or a file's bytes, owned while
// they are written. Once `stop` is set (the caller's progress raised), every source fails to
// open or read, so that the library stops at the next sound it reads and writes nothing.
struct Sounds {
    std::vector<std::unique_ptr<ArraySound>> arrays;
    std::vector<std::unique_ptr<zel::SoundFileSource>> files;
    std::vector<std::unique_ptr<zel::PipedInput>> given_bytes;
    zel::PipedInput piped;
    std::vector<zel::SoundFileSource*> file_of;  // per sound: its file, or null for an array
    std::vector<ArraySound*> array_of;           // per sound: its array, or null for a file
    std::vector<const std::string*> error_of;    // per sound: why it could not be read
    std::atomic<bool> stop{false};
};

zelmusic::SoundSource stopping(Sounds& sounds, zelmusic::SoundSource source) {
    source.open = [&sounds, open = std::move(source.open)](zelmusic::SoundForm& form) {
        return !sounds.stop.load() && open(form);
    };
    source.read = [&sounds, read = std::move(source.read)](std::span<double> out) -> std::int64_t {
        return sounds.stop.load() ? -1 : read(out);
    };
    return source;
}

// A sound from Python: ("array", samples, rate) with samples a C-contiguous float64 array of
// shape (frames, channels); ("file", path), "-" standard input; or ("bytes", data, shown), the
// bytes of a sound file, which messages call `shown`. With `match` (rate, channels) it is
// converted to them as it is read.
zelmusic::SoundSource sound_of(Sounds& sounds, const py::tuple& given,
                               std::pair<std::uint32_t, std::uint32_t> match = {0, 0}) {
    const std::string kind = given[0].cast<std::string>();
    if (kind == "file" || kind == "bytes") {
        auto file = std::make_unique<zel::SoundFileSource>();
        if (kind == "file") {
            file->path = given[1].cast<std::string>();
            file->piped = &sounds.piped;
        } else {
            const py::buffer_info info = given[1].cast<py::buffer>().request();
            if (info.ndim != 1 || info.itemsize != 1) throw py::value_error("a sound file's bytes must be a flat buffer of bytes");
            const auto* data = static_cast<const std::uint8_t*>(info.ptr);
            auto piped = std::make_unique<zel::PipedInput>();
            zel::given_sound_bytes(*piped, std::vector<std::uint8_t>(data, data + info.size),
                                   given[2].cast<std::string>());
            file->path = "-";
            file->piped = piped.get();
            sounds.given_bytes.push_back(std::move(piped));
        }
        file->match_rate = match.first;
        file->match_channels = match.second;
        zelmusic::SoundSource source = zel::sound_file_source(*file);
        // Bytes of their own are read on any thread; only standard input is one stream.
        if (kind == "bytes") source.on_workers = true;
        sounds.file_of.push_back(file.get());
        sounds.array_of.push_back(nullptr);
        sounds.error_of.push_back(&file->error);
        sounds.files.push_back(std::move(file));
        return stopping(sounds, std::move(source));
    }
    const auto array = given[1].cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
    if (array.ndim() != 2) throw py::value_error("samples must have the shape (frames, channels)");
    auto sound = std::make_unique<ArraySound>();
    sound->shown = "the array";
    sound->sample_rate = given[2].cast<std::uint32_t>();
    sound->channels = static_cast<std::uint32_t>(array.shape(1));
    sound->samples.assign(array.data(), array.data() + array.size());
    sound->match_rate = match.first;
    sound->match_channels = match.second;
    zelmusic::SoundSource source = array_source(*sound);
    sounds.file_of.push_back(nullptr);
    sounds.array_of.push_back(sound.get());
    sounds.error_of.push_back(&sound->error);
    sounds.arrays.push_back(std::move(sound));
    return stopping(sounds, std::move(source));
}

// Why sound `at` could not be read, in zelbundle's words.
std::string source_error(const Sounds& sounds, std::size_t at) {
    return at < sounds.error_of.size() ? *sounds.error_of[at] : std::string();
}

// A record name "NAME.EXT" as a directory record holds it; a ValueError when it cannot.
zelmusic::RecordName record_name(const py::str& text) {
    zelmusic::RecordName name;
    switch (zelmusic::parse_record_name(latin1(text), name)) {
        case zelmusic::RecordNameStatus::ok: return name;
        case zelmusic::RecordNameStatus::empty: throw py::value_error("a record name must not be empty");
        case zelmusic::RecordNameStatus::too_long:
            throw py::value_error("a record name has at most 8 bytes of name and 4 of extension: " +
                                  std::string(py::str(text)));
    }
    return name;
}

// The library's words for sound `at` refused with `status` (zelmusic::refusal_text), as zelbundle
// says them: a file named as it names it, with its sox lines; "" for a sound the source's own
// words say why (source_failed) and for what is about no one sound.
template <typename Status>
std::string refusal_of(const Sounds& sounds, std::int64_t at, Status status, const zelmusic::SoundFacts& facts) {
    const auto k = static_cast<std::size_t>(at);
    if (at < 0 || k >= sounds.file_of.size()) return zelmusic::refusal_text(status, facts, "the sound");
    if (const zel::SoundFileSource* file = sounds.file_of[k]; file != nullptr) {
        return zelmusic::refusal_text(status, facts, file->input.shown,
                                      zel::refusal_hints(file->input, facts.form, facts.sample_room));
    }
    return zelmusic::refusal_text(status, facts, sounds.array_of[k]->shown);
}

py::list note_list(const std::vector<zelmusic::SoundNote>& notes) {
    py::list out;
    for (const zelmusic::SoundNote& note : notes) {
        py::dict item;
        item["kind"] = zelmusic::kind_name(note.kind);
        item["was"] = note.was;
        item["now"] = note.now;
        item["was_rate"] = note.was_rate;
        item["now_rate"] = note.now_rate;
        item["peak"] = note.peak;
        py::list chunks;
        for (const zelmusic::KeptChunk& chunk : note.chunks) {
            chunks.append(py::make_tuple(byte_text(tag_bytes(chunk.tag)), chunk.length));
        }
        item["chunks"] = chunks;
        item["diagnostics"] = diagnostic_list(note.diagnostics);
        item["text"] = byte_text(zelmusic::note_text(note));
        out.append(item);
    }
    return out;
}

// A pack's or a replace's event as Python sees it: `index` is the entry's place among the sounds
// packed (which is its record's), or the record replaced; `source` the sound's place among those
// given, or -1; the library's notes, each and on one line; the sound file's own notes (what is not
// packed, said but no reason to refuse); for a sound refused, the library's words.
py::dict entry_event_dict(zelmusic::EntryEvent kind, std::int64_t index, std::string_view status,
                          const zelmusic::SoundFacts& sound, const std::vector<zelmusic::Diagnostic>& diagnostics,
                          const std::vector<zelmusic::SoundNote>& notes, const std::string& refusal,
                          const Sounds& sounds, std::int64_t source) {
    py::dict out;
    out["kind"] = zelmusic::event_name(kind);
    out["index"] = index;
    out["status"] = status;
    out["rate"] = sound.form.sample_rate;
    out["channels"] = sound.form.channels;
    out["frames"] = sound.form.frames;
    out["sample_room"] = sound.sample_room;
    out["limit"] = zelmusic::limit_name(sound.limit);
    out["bound"] = sound.bound;
    out["samples"] = sound.samples;
    out["blocks"] = sound.blocks;
    out["bytes"] = sound.bytes;
    out["codecs"] = sound.codecs;
    out["clamped"] = sound.clamped;
    out["peak"] = sound.peak;
    out["diagnostics"] = diagnostic_list(diagnostics);
    out["notes"] = note_list(notes);
    out["notes_line"] = byte_text(zelmusic::notes_line(notes));
    py::list file_notes;
    const auto at = static_cast<std::size_t>(source);
    if (source >= 0 && at < sounds.file_of.size() && sounds.file_of[at] != nullptr) {
        for (const std::string& note : sounds.file_of[at]->input.notes) file_notes.append(byte_text(note));
    }
    out["file_notes"] = file_notes;
    out["refusal"] = byte_text(refusal);
    return out;
}

// Hands the events of a pack or a replace to Python's `progress` (None: none), with the
// interpreter's lock taken for each, and keeps the library's words for each sound refused (by its
// entry: pack's place, replace's record). An exception that `progress` raises, or a signal's
// (KeyboardInterrupt), is kept: every source then fails, so that nothing is written, no later
// event is handed over, and the exception is raised at the end.
struct Progress {
    const py::object& progress;
    Sounds& sounds;
    std::map<std::int64_t, std::string> refusals;
    std::optional<py::error_already_set> raised;

    // The words for a result about `entry`: the library's refusal, else the source's own.
    std::string words(std::int64_t entry, std::int64_t source) const {
        const auto found = refusals.find(entry);
        if (found != refusals.end() && !found->second.empty()) return found->second;
        return source < 0 ? std::string() : source_error(sounds, static_cast<std::size_t>(source));
    }

    void hand(const std::function<py::dict()>& event) {
        py::gil_scoped_acquire locked;
        if (raised) return;
        try {
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            if (!progress.is_none()) progress(event());
        } catch (py::error_already_set& error) {
            raised = std::move(error);
            sounds.stop = true;
        }
    }
};

// pack: `entries` are (name, sound) with the sound as sound_of takes it; into `path`, or into
// bytes when it is None. (bytes or None, status, entry, error, message, limit).
py::tuple pack(const py::object& path, const py::list& entries, unsigned threads, int existing,
               const py::object& progress) {
    Sounds sounds;
    std::vector<zelmusic::PackSource> sources;
    for (const py::handle item : entries) {
        const py::tuple entry = item.cast<py::tuple>();
        const py::tuple sound = entry[1].cast<py::tuple>();
        zelmusic::PackSource source;
        zelmusic::RecordName name;
        if (!entry[0].is_none()) {
            name = record_name(entry[0].cast<py::str>());
        } else if (sound[0].cast<std::string>() == "file" && sound[1].cast<std::string>() != "-") {
            name = zelmusic::record_name_for_file(sound[1].cast<std::string>()).record;
        } else {
            name = zelmusic::record_name_for_file(zel::piped_file_name).record;
        }
        source.name = name.name;
        source.extension = name.extension;
        source.sound = sound_of(sounds, sound);
        sources.push_back(std::move(source));
    }
    Progress told{progress, sounds, {}, {}};
    zelmusic::PackOptions options;
    options.threads = threads;
    options.existing = static_cast<zelmusic::ExistingFile>(existing);
    options.events = [&told, &sounds](const zelmusic::PackEvent& event) {
        const auto index = static_cast<std::int64_t>(event.entry);
        std::string refusal;
        if (event.kind == zelmusic::EntryEvent::failed) {
            refusal = refusal_of(sounds, index, event.status, event.sound);
            told.refusals.emplace(index, refusal);
        }
        told.hand([&] {
            return entry_event_dict(event.kind, index, zelmusic::status_name(event.status), event.sound,
                                    event.diagnostics, event.notes, refusal, sounds, index);
        });
    };
    zelmusic::PackResult result;
    std::vector<std::uint8_t> bytes;
    const bool to_bytes = path.is_none();
    const std::string file = to_bytes ? std::string() : path.cast<std::string>();
    {
        py::gil_scoped_release unlocked;
        result = to_bytes ? zelmusic::pack_bundle(sources, bytes, options)
                          : zelmusic::pack_bundle_file(sources, file, options);
    }
    if (told.raised) throw std::move(*told.raised);
    py::object out = py::none();
    if (result.status == zelmusic::PackStatus::ok && to_bytes) out = as_bytes(bytes);
    const auto entry = static_cast<std::int64_t>(result.entry);
    return py::make_tuple(out, zelmusic::status_name(result.status), result.entry, result.error,
                          byte_text(told.words(entry, entry)));
}

// replace: `sounds` are (index, sound), `renames` (index, name); with `match` each new sound is
// converted to its entry's old rate and channels, as zelbundle replace --match converts it.
py::tuple replace(OpenBundle& open, const py::object& path, const py::list& given,
                  const py::list& renamed, unsigned threads, int existing, const py::object& progress,
                  bool match) {
    if (match && !zel::converts_sounds()) {
        throw py::value_error("match needs libsoxr, which this zelmusic was built without");
    }
    std::vector<int> indices;
    for (const py::handle item : given) indices.push_back(item.cast<py::tuple>()[0].cast<int>());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> forms(indices.size(), {0, 0});
    if (match) {
        py::gil_scoped_release unlocked;
        const Taken taken(open);
        for (std::size_t i = 0; i < indices.size(); ++i) {
            zel::entry_match_form(held(open), indices[i], forms[i].first, forms[i].second);
        }
    }
    Sounds sounds;
    std::vector<zelmusic::ReplaceSource> sources;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const py::tuple entry = given[i].cast<py::tuple>();
        sources.push_back({indices[i], sound_of(sounds, entry[1].cast<py::tuple>(), forms[i])});
    }
    std::vector<zelmusic::RenameRecord> renames;
    for (const py::handle item : renamed) {
        const py::tuple entry = item.cast<py::tuple>();
        const zelmusic::RecordName name = record_name(entry[1].cast<py::str>());
        renames.push_back({entry[0].cast<int>(), name.name, name.extension});
    }
    // The place among the sounds given of the one for a record, or -1.
    const auto source_of = [&sources](int record) -> std::int64_t {
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (sources[i].index == record) return static_cast<std::int64_t>(i);
        }
        return -1;
    };
    Progress told{progress, sounds, {}, {}};
    std::vector<zelmusic::Diagnostic> notes;
    zelmusic::ReplaceOptions options;
    options.threads = threads;
    options.existing = static_cast<zelmusic::ExistingFile>(existing);
    options.events = [&told, &sounds, &notes, &source_of](const zelmusic::ReplaceEvent& event) {
        if (event.kind == zelmusic::EntryEvent::note) notes.insert(notes.end(), event.diagnostics.begin(), event.diagnostics.end());
        std::string refusal;
        if (event.kind == zelmusic::EntryEvent::failed) {
            refusal = refusal_of(sounds, source_of(event.record), event.status, event.sound);
            told.refusals.emplace(event.record, refusal);
        }
        told.hand([&] {
            return entry_event_dict(event.kind, event.record, zelmusic::status_name(event.status), event.sound,
                                    event.diagnostics, event.notes, refusal, sounds, source_of(event.record));
        });
    };
    zelmusic::ReplaceResult result;
    std::vector<std::uint8_t> bytes;
    const bool to_bytes = path.is_none();
    const std::string file = to_bytes ? std::string() : path.cast<std::string>();
    {
        py::gil_scoped_release unlocked;
        const Taken taken(open);
        zelmusic::Bundle& bundle = held(open);
        result = to_bytes ? zelmusic::replace_bundle(bundle, sources, renames, bytes, options)
                          : zelmusic::replace_bundle_file(bundle, sources, renames, file, options);
    }
    if (told.raised) throw std::move(*told.raised);
    py::object out = py::none();
    if (result.status == zelmusic::ReplaceStatus::ok && to_bytes) out = as_bytes(bytes);
    // The words for the sound of the record it is about.
    const std::string message = told.words(result.entry, source_of(result.entry));
    return py::make_tuple(out, zelmusic::status_name(result.status), result.entry, result.error, byte_text(message),
                          diagnostic_list(result.diagnostics), diagnostic_list(notes));
}

}  // namespace

PYBIND11_MODULE(_zelmusic, module) {
    module.doc() = "The compiled part of zelmusic: the library's calls over an open bundle.";
    module.attr("library_version") = ZELMUSIC_VERSION;
    module.attr("converts_sounds") = zel::converts_sounds();

    py::class_<zelmusic::Diagnostic>(module, "Diagnostic", "One problem met reading a bundle.")
        .def_property_readonly("kind", [](const zelmusic::Diagnostic& d) { return zelmusic::kind_name(d.kind); },
                               "What the problem is, as a word: 'corrupt_block', 'entry_truncated', ...")
        .def_readonly("entry", &zelmusic::Diagnostic::entry, "The entry's index, -1 for the bundle as a whole.")
        .def_readonly("block", &zelmusic::Diagnostic::block, "The block's index in the entry's block table.")
        .def_readonly("value", &zelmusic::Diagnostic::value, "The number the problem is about.")
        .def_readonly("limit", &zelmusic::Diagnostic::limit, "What that number is measured against.")
        .def_property_readonly("tag", [](const zelmusic::Diagnostic& d) { return byte_text(tag_bytes(d.tag)); },
                               "The four bytes of a tag, as text.")
        .def_readonly("error", &zelmusic::Diagnostic::error, "The errno of what failed, or 0.")
        .def_property_readonly("name", [](const zelmusic::Diagnostic& d) { return byte_text(d.name); },
                               "A file name, or ''.")
        .def_property_readonly("text", [](const zelmusic::Diagnostic& d) { return byte_text(zelmusic::diagnostic_text(d)); },
                               "zelextract's message for it, byte for byte (as latin-1 text).")
        .def("__repr__", [](const zelmusic::Diagnostic& d) {
            return "<zelmusic.Diagnostic " + std::string(zelmusic::kind_name(d.kind)) + " entry " + std::to_string(d.entry) + ">";
        });

    py::class_<OpenBundle, std::shared_ptr<OpenBundle>>(module, "OpenBundle", "An open bundle.")
        .def("count", [](OpenBundle& open) {
            py::gil_scoped_release unlocked;
            const Taken taken(open);
            return zelmusic::record_count(held(open));
        })
        .def("records", &records, py::arg("first"), py::arg("count"))
        .def("inspect", &inspect, py::arg("index"))
        .def("chunk_bytes", &chunk_bytes, py::arg("index"))
        .def("samples", &samples, py::arg("index"), py::arg("raw"))
        .def("wav_bytes", &wav_bytes, py::arg("index"), py::arg("strict"))
        .def("save", &save, py::arg("index"), py::arg("folder"), py::arg("file"), py::arg("strict"),
             py::arg("existing"))
        .def("find", &find, py::arg("selector"))
        .def("replace", &replace, py::arg("path"), py::arg("sounds"), py::arg("renames"), py::arg("threads"),
             py::arg("existing"), py::arg("progress"), py::arg("match"))
        .def("extract_all", &extract_all, py::arg("folder"), py::arg("names"), py::arg("threads"),
             py::arg("strict"), py::arg("existing"), py::arg("event"))
        .def("close", [](OpenBundle& open) {
            py::gil_scoped_release unlocked;
            const Taken taken(open);
            open.bundle.reset();
        })
        .def_property_readonly("closed", [](OpenBundle& open) {
            py::gil_scoped_release unlocked;
            const Taken taken(open);
            return !open.bundle;
        });

    module.def("open_file", [](const std::string& path) {
        zelmusic::OpenResult result;
        {
            py::gil_scoped_release unlocked;
            result = zelmusic::open_bundle_file(path);
        }
        return opened(std::move(result));
    }, py::arg("path"));
    module.def("open_bytes", [](const py::buffer& data) {
        const py::buffer_info info = data.request();
        if (info.ndim != 1 || info.itemsize != 1) throw py::value_error("a bundle's bytes must be a flat buffer of bytes");
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.size));
        if (!bytes.empty()) std::memcpy(bytes.data(), info.ptr, bytes.size());
        zelmusic::OpenResult result;
        {
            py::gil_scoped_release unlocked;
            result = zelmusic::open_bundle_memory(std::move(bytes));
        }
        return opened(std::move(result));
    }, py::arg("data"));
    module.def("pack", &pack, py::arg("path"), py::arg("entries"), py::arg("threads"), py::arg("existing"),
               py::arg("progress"));
    module.def("bundle_problem_text", [](const std::string& path, const zelmusic::Diagnostic& d) {
        return byte_text(zelmusic::bundle_problem_text(path, d));
    }, py::arg("path"), py::arg("diagnostic"));
}
