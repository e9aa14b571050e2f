#include "programs/zelbundle/manifest.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <zelmusic/bundle.h>
#include <zelmusic/manifest.h>

#include "format/endian.h"
#include "format/format.h"
#include "frontend/console_text.h"
#include "frontend/sound_file.h"
#include "programs/zelbundle/list.h"
#include "programs/zelbundle/pack.h"
#include "programs/zelbundle/sound_encoding.h"

namespace zel {

namespace {

// ---- Writing --------------------------------------------------------------------------------

// Why the sound of a record cannot be made again from its file; "" when it can.
std::string carried_because(const EntryInfo& info, const std::string& file, std::size_t head_bytes) {
    const SoundFormat& format = info.read.header.format;
    if (info.read.status != EntryStatus::ok) return "the entry does not extract: " + message_line(info.messages.text);
    if (format.bits_per_sample != packed_sample_bits) {
        return text_of("its sound is %u-bit, and its WAV file holds no samples", format.bits_per_sample);
    }
    if (format.channels != 1 && format.channels != 2) {
        return text_of("its sound has %u channels", format.channels);
    }
    if (format.sample_rate == 0) return "its sound's rate is 0";
    if (info.chunk_count > listed_chunks) return text_of("its sound has more than %zu chunks", listed_chunks);
    if (head_bytes > zelmusic::described_head_bytes) {
        return text_of("its chunks take more than %zu bytes", zelmusic::described_head_bytes);
    }
    if (file.empty()) return "no file was written for it";
    return {};
}

zelmusic::ManifestSound describe_sound(const EntryInfo& info, std::span<const std::uint8_t> sound, bool bytes) {
    const SoundHeader& header = info.read.header;
    zelmusic::ManifestSound described;
    described.bits_per_sample = header.format.bits_per_sample;
    described.sample_rate = header.format.sample_rate;
    described.channels = header.format.channels;
    described.data_length = header.data_length;
    const auto bytes_at = [&sound](std::size_t from, std::size_t count) {
        const std::span<const std::uint8_t> part = sound.subspan(from, count);
        return std::vector<std::uint8_t>(part.begin(), part.end());
    };
    if (bytes) described.sound_tag = bytes_at(0, sound_chunks_start);
    for (const ListedChunk& listed : info.chunks) {
        const SoundChunk& chunk = listed.chunk;
        if (chunk.kind == ChunkKind::data) break;
        zelmusic::ManifestChunk& item = described.chunks.emplace_back();
        item.tag = tag_bytes(chunk.tag);
        if (chunk.kind != ChunkKind::unknown) item.length = chunk.length;
        if (chunk.tag == text_tag) item.text = listed.text;
        if (bytes) item.bytes = bytes_at(chunk.offset, chunk.size);
    }
    return described;
}

// What describing an entry learned, for the later records that name the same entry.
struct Described {
    EntryInfo info;
    std::optional<zelmusic::ManifestSound> sound;  // none for an entry that does not extract
};

std::size_t remembered_size(const Described& described) {
    std::size_t size = remembered_size(described.info);
    if (described.sound) {
        size += sizeof(zelmusic::ManifestSound);
        if (described.sound->sound_tag) size += described.sound->sound_tag->size();
        for (const zelmusic::ManifestChunk& chunk : described.sound->chunks) {
            size += sizeof chunk + chunk.tag.size() + (chunk.text ? chunk.text->size() : 0) +
                    (chunk.bytes ? chunk.bytes->size() : 0);
        }
    }
    return size;
}

EntryInfo& learned_info(Described& described) { return described.info; }
const EntryInfo& learned_info(const Described& described) { return described.info; }

// Reads the entry of `entry` into `described`: as inspect_entry does, and its sound's bytes
// before the sample data.
void describe_entry(InputStream& stream, const BundleEntry& entry, int index, Workspace& workspace,
                    Described& described) {
    EntryInfo& info = described.info;
    inspect_entry(stream, entry, index, workspace, info);
    const std::size_t head_bytes = info.read.status == EntryStatus::ok ? info.read.header.data_offset : 0;
    described.sound.reset();
    if (info.read.status == EntryStatus::ok) {
        described.sound = describe_sound(info, assembled_sound(workspace),
                                         info.chunk_count <= listed_chunks &&
                                             head_bytes <= zelmusic::described_head_bytes);
    }
}

zelmusic::ManifestRecord describe_record(std::uint64_t index, const BundleEntry& entry,
                                         const std::string& file, const Described& described) {
    const EntryInfo& info = described.info;
    const std::size_t head_bytes = info.read.status == EntryStatus::ok ? info.read.header.data_offset : 0;
    const std::string because = carried_because(info, file, head_bytes);

    zelmusic::ManifestRecord record;
    record.index = index;
    record.name = entry_name(entry);
    record.name_bytes.assign(entry.name_bytes, entry.name_bytes + record_name_bytes);
    record.extension_bytes.assign(entry.extension_bytes, entry.extension_bytes + record_extension_bytes);
    record.offset = entry.offset;
    record.second = entry.second;
    record.file = file;
    record.status = outcome_word(info);
    record.messages = info.messages.text;
    record.from_file = because.empty();
    record.carried_because = because;
    const EntryHeader& header = info.read.entry_header;
    if (header.read) {
        std::array<std::uint8_t, sound_header_size> bytes{};
        store_be32(bytes.data(), header.tag);
        store_be32(bytes.data() + 4, static_cast<std::uint32_t>(header.block_count));
        store_be32(bytes.data() + 8, header.numbers[0]);
        store_be32(bytes.data() + 12, header.numbers[1]);
        record.comp_header = bytes;
    }
    if (info.read.table_read) record.codecs = info.codecs;
    record.sound = described.sound;
    return record;
}

// ---- Packing --------------------------------------------------------------------------------

// The words for what is wrong with the manifest at `shown`.
void report_problem(const std::string& shown, const zelmusic::ManifestProblem& problem) {
    using zelmusic::ManifestProblemKind;
    const std::string where = problem.record >= 0 ? text_of("record %lld: ", static_cast<long long>(problem.record)) : "";
    const char* key = problem.key.c_str();
    std::string what;
    switch (problem.kind) {
        case ManifestProblemKind::cannot_open:
            report("cannot open manifest \"%s\": %s", shown.c_str(), std::strerror(problem.error));
            return;
        case ManifestProblemKind::unreadable:
            report("cannot read manifest \"%s\": %s", shown.c_str(), std::strerror(problem.error));
            return;
        case ManifestProblemKind::too_large:
            what = text_of("it is larger than the %llu bytes that pack reads",
                           static_cast<unsigned long long>(problem.limit));
            break;
        case ManifestProblemKind::not_json:
            what = "it is not JSON of one object; write it again with zelbundle extract --manifest";
            break;
        case ManifestProblemKind::not_manifest:
            what = text_of("it is not a manifest of version %d (\"format\": \"%s\"); write it again "
                           "with zelbundle extract --manifest",
                           static_cast<int>(problem.limit), "zelbundle manifest");
            break;
        case ManifestProblemKind::bad_number:
            what = text_of("\"%s\" must be a whole number from 0 to %llu", key,
                           static_cast<unsigned long long>(problem.limit));
            break;
        case ManifestProblemKind::bad_hex:
            what = problem.limit != 0 ? text_of("\"%s\" must be %llu hexadecimal digits", key,
                                                static_cast<unsigned long long>(2 * problem.limit))
                                      : text_of("\"%s\" must be hexadecimal digits, two per byte", key);
            break;
        case ManifestProblemKind::bad_path: what = "\"" + problem.key + "\" must be a file name"; break;
        case ManifestProblemKind::no_file:
            what = "\"" + problem.key + "\" must name a file ('-' is no file here)";
            break;
        case ManifestProblemKind::no_records: what = "\"records\" must list the records"; break;
        case ManifestProblemKind::record_not_object: what = "each record must be an object"; break;
        case ManifestProblemKind::bad_source: what = "\"source\" must be \"file\" or \"bundle\""; break;
        case ManifestProblemKind::no_sound:
            what = "\"sound\" must describe the sound, for a record made from its file";
            break;
        case ManifestProblemKind::no_chunks: what = "\"sound\" must list its \"chunks\""; break;
        case ManifestProblemKind::chunk_without_bytes:
            what = "each chunk of \"sound\" must give its \"bytes\"";
            break;
        case ManifestProblemKind::not_a_sound_start:
            what = "its \"sound_tag\" and chunks are not a sound's start whose tag walk reaches a DATA "
                   "chunk right after them; undo the edit, or write the manifest again with zelbundle "
                   "extract --manifest";
            break;
    }
    report("manifest \"%s\": %s%s", shown.c_str(), where.c_str(), what.c_str());
}

std::string messages_line(const std::vector<zelmusic::Diagnostic>& diagnostics) {
    std::string text;
    for (const zelmusic::Diagnostic& diagnostic : diagnostics) {
        const std::string said = zelmusic::diagnostic_text(diagnostic);
        text.append(said, 0, std::min(said.size(), shown_message_bytes - std::min(shown_message_bytes, text.size())));
    }
    return message_line(text);
}

}  // namespace

bool manifest_usable(const std::string& path, bool force) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return true;
    const std::string shown = printable(path);
    if (S_ISDIR(status.st_mode)) {
        report("manifest \"%s\" is a directory", shown.c_str());
        return false;
    }
    if (!force && !written_in_place(path)) {
        report("manifest %s is already there; not replaced (--force replaces it)", shown.c_str());
        return false;
    }
    return true;
}

bool write_manifest(const std::string& path, bool force, OpenedBundle& bundle,
                    const ManifestFile& file_of, Workspace& workspace, unsigned threads) {
    const std::string shown = printable(path);
    zelmusic::Manifest top;
    top.bundle = bundle.path;
    top.bundle_bytes = bundle.stream.size;
    top.first_word = bundle.directory.first_word;
    zelmusic::ManifestFilePtr file;
    zelmusic::ManifestWrite written = zelmusic::start_manifest_file(path, top, file);
    if (file != nullptr) {
        // Written a record at a time, so that a directory of any size is never held whole.
        RememberedEntries<Described> remembered;
        const auto visit = [&](std::uint64_t i, const BundleEntry& entry, const Described& described) {
            written = zelmusic::add_manifest_record(*file, describe_record(i, entry, file_of(i, entry), described));
            return written.status == zelmusic::ManifestWriteStatus::ok;
        };
        std::uint64_t at = 0;
        const LearnEnd end = learn_records(bundle, threads, workspace, remembered, describe_entry, visit, at);
        if (end == LearnEnd::unreadable) return false;  // said; the temporary file goes
        if (end == LearnEnd::too_many_entries) {
            report_too_many_entries(bundle, at);
            report("manifest %s not written", shown.c_str());
            return false;
        }
        if (written.status == zelmusic::ManifestWriteStatus::too_large) {
            report("manifest %s not written: it would be larger than the %llu bytes that pack "
                   "--manifest reads", shown.c_str(),
                   static_cast<unsigned long long>(zelmusic::max_manifest_bytes));
            return false;
        }
        if (written.status == zelmusic::ManifestWriteStatus::ok) {
            written = zelmusic::finish_manifest_file(
                *file, force ? zelmusic::ExistingFile::replace : zelmusic::ExistingFile::refuse);
        }
    }
    if (written.status != zelmusic::ManifestWriteStatus::ok) {
        if (written.error == EEXIST) {
            report("manifest %s is already there; not replaced (--force replaces it)", shown.c_str());
        } else {
            report("cannot write manifest \"%s\": %s", shown.c_str(), std::strerror(written.error));
        }
        return false;
    }
    return true;
}

int run_pack_manifest(const Options& options) {
    if (!output_usable(options.output, options.force)) return 1;
    const std::string shown = printable(options.manifest);
    const zelmusic::ManifestRead read = zelmusic::read_manifest_file(options.manifest);
    for (const zelmusic::ManifestProblem& problem : read.problems) report_problem(shown, problem);
    if (!read.problems.empty()) return 1;
    const zelmusic::Manifest& manifest = read.manifest;
    std::vector<std::string> labels;
    for (const zelmusic::ManifestRecord& record : manifest.records) {
        labels.push_back(text_of("record %llu \"%s\"", static_cast<unsigned long long>(record.index),
                                 printable(record.name).c_str()));
    }
    // The source bundle, when a record is carried from it: opened here for what is said of it,
    // and by the library for what it copies.
    const std::string bundle_shown = printable(manifest.bundle);
    std::string missing;  // why the source bundle cannot be used
    zelmusic::BundlePtr source;
    if (std::any_of(manifest.records.begin(), manifest.records.end(),
                    [](const zelmusic::ManifestRecord& record) { return !record.from_file; })) {
        OpenedBundle opened;
        if (!load_bundle(manifest.bundle, opened)) {
            missing = opened.problem;
        } else if (opened.stream.size != manifest.bundle_bytes) {
            missing = text_of("\"%s\" is %llu bytes long, not the %llu of the bundle the manifest describes",
                              bundle_shown.c_str(), static_cast<unsigned long long>(opened.stream.size),
                              static_cast<unsigned long long>(manifest.bundle_bytes));
        } else {
            source = std::move(zelmusic::open_bundle_file(manifest.bundle).bundle);
        }
    }
    PipedInput piped;  // never used: no file of a manifest is '-'
    std::vector<std::unique_ptr<SoundFileSource>> files;
    std::vector<zelmusic::SoundSource> sounds;
    for (const zelmusic::ManifestRecord& record : manifest.records) {
        auto& file = files.emplace_back(std::make_unique<SoundFileSource>());
        file->path = record.file;
        file->piped = &piped;
        sounds.push_back(sound_file_source(*file));
    }
    Progress progress;
    progress.shown = !options.verbose && stderr_is_terminal();
    zelmusic::SoundFacts made;
    zelmusic::PackOptions pack;
    pack.existing = options.force ? zelmusic::ExistingFile::replace : zelmusic::ExistingFile::refuse;
    pack.threads = options.threads;
    pack.events = [&](const zelmusic::PackEvent& event) {
        const zelmusic::ManifestRecord& record = manifest.records[event.entry];
        const std::string& label = labels[event.entry];
        const SoundFileSource& file = *files[event.entry];
        switch (event.kind) {
            case zelmusic::EntryEvent::checked: report_notes(file.input); return;
            case zelmusic::EntryEvent::failed:
                switch (event.status) {
                    case zelmusic::PackStatus::bundle_missing:
                        report("%s is carried from its bundle, and %s; put the bundle the manifest was made "
                               "from at \"%s\", or give the record a file",
                               label.c_str(), missing.c_str(), bundle_shown.c_str());
                        return;
                    case zelmusic::PackStatus::not_the_entry:
                        report("%s cannot be carried from \"%s\": %s; it cannot be made from a WAV file either",
                               label.c_str(), bundle_shown.c_str(),
                               "its entry there is not the one the manifest describes");
                        return;
                    case zelmusic::PackStatus::entry_missing:
                        report("%s cannot be carried from \"%s\": %s; it cannot be made from a WAV file either",
                               label.c_str(), bundle_shown.c_str(),
                               ("its bytes are not all in the bundle (" + messages_line(event.diagnostics) + ")").c_str());
                        return;
                    case zelmusic::PackStatus::bundle_changed:
                        report("%s: \"%s\" changed or could not be read while it was copied", label.c_str(),
                               bundle_shown.c_str());
                        return;
                    default:
                        report("%s: %s", label.c_str(), sound_problem(file, event.status, event.sound).c_str());
                        return;
                }
            case zelmusic::EntryEvent::started:
                show_progress(progress, "packing " + std::to_string(event.entry + 1) + "/" +
                                            std::to_string(manifest.records.size()));
                return;
            case zelmusic::EntryEvent::encoded: made = event.sound; return;
            case zelmusic::EntryEvent::written:
                if (!options.verbose) return;
                if (record.from_file) {
                    std::printf("%s <- %s (%s)\n", label.c_str(), printable(record.file).c_str(),
                                sound_account(file, made).c_str());
                } else {
                    std::printf("%s carried from %s\n", label.c_str(), bundle_shown.c_str());
                }
                return;
            case zelmusic::EntryEvent::note: return;
        }
    };
    const zelmusic::PackResult result =
        zelmusic::pack_manifest_file(manifest, sounds, source.get(), options.output, pack);
    clear_progress(progress);
    std::fflush(stdout);
    switch (result.status) {
        case zelmusic::PackStatus::ok: return 0;
        case zelmusic::PackStatus::write_failed:
        case zelmusic::PackStatus::too_large:
            report_bundle_failure(printable(options.output), result.status == zelmusic::PackStatus::too_large,
                                  result.error);
            return 1;
        default: return 1;  // said
    }
}

}  // namespace zel
