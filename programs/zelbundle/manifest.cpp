#include "programs/zelbundle/manifest.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "format/endian.h"
#include "format/format.h"
#include "io/atomic_file.h"
#include "programs/zelbundle/json_text.h"
#include "programs/zelbundle/list.h"
#include "programs/zelbundle/pack.h"
#include "programs/zelbundle/record_names.h"
#include "programs/zelbundle/sound_encoding.h"
#include "programs/zelbundle/sound_input.h"
#include "frontend/console_text.h"
#include "writer/bundle_writer.h"
#include "writer/entry_copy.h"

namespace zel {

namespace {

constexpr const char* manifest_format = "zelbundle manifest";
constexpr int manifest_version = 1;
// A sound is described byte for byte up to this many bytes before its sample data; a longer one
// is carried from the bundle.
constexpr std::size_t described_head_bytes = std::size_t{1} << 16;
// The largest manifest that pack reads, and so the largest that extract writes.
constexpr std::uint64_t max_manifest_bytes = std::uint64_t{256} << 20;

// ---- Paths: from the manifest's folder, as text when they are UTF-8 ---------------------------

std::string folder_of(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

// `target` (from the current directory) as seen from the folder `base`.
std::string relative_path(const std::string& target, const std::string& base) {
    std::error_code error;
    const std::filesystem::path from = std::filesystem::absolute(base, error).lexically_normal();
    const std::filesystem::path to = std::filesystem::absolute(target, error).lexically_normal();
    if (error) return target;
    const std::filesystem::path relative = to.lexically_relative(from);
    // With '/' on every system, so that a manifest made on one reads the same on another.
    return relative.empty() ? to.generic_string() : relative.generic_string();
}

bool is_utf8(const std::string& text) {
    try {
        (void)Json(text).dump(-1, ' ', false, Json::error_handler_t::strict);
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

// A path under `key`: as text when it is UTF-8, else as its bytes, and under key + "_hex".
void put_path(Json& object, const std::string& key, const std::string& path) {
    if (is_utf8(path)) {
        object[key] = path;
        return;
    }
    object[key] = byte_text(path);
    object[key + "_hex"] = hex_of({reinterpret_cast<const std::uint8_t*>(path.data()), path.size()});
}

// ---- Writing --------------------------------------------------------------------------------

std::string hex_at(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t count) {
    return hex_of(bytes.subspan(from, count));
}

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
    if (head_bytes > described_head_bytes) {
        return text_of("its chunks take more than %zu bytes", described_head_bytes);
    }
    if (file.empty()) return "no file was written for it";
    return {};
}

Json describe_sound(const EntryInfo& info, std::span<const std::uint8_t> sound, bool bytes) {
    const SoundHeader& header = info.read.header;
    Json described;
    described["bits_per_sample"] = header.format.bits_per_sample;
    described["sample_rate"] = header.format.sample_rate;
    described["channels"] = header.format.channels;
    described["data_length"] = header.data_length;
    if (bytes) described["sound_tag"] = hex_at(sound, 0, sound_chunks_start);
    Json chunks = Json::array();
    for (const ListedChunk& listed : info.chunks) {
        const SoundChunk& chunk = listed.chunk;
        if (chunk.kind == ChunkKind::data) break;
        Json item;
        item["tag"] = byte_text(tag_bytes(chunk.tag));
        item["length"] = chunk.kind == ChunkKind::unknown ? Json(nullptr) : Json(chunk.length);
        if (chunk.tag == text_tag) item["text"] = byte_text(listed.text);
        if (bytes) item["bytes"] = hex_at(sound, chunk.offset, chunk.size);
        chunks.push_back(std::move(item));
    }
    described["chunks"] = std::move(chunks);
    return described;
}

// What describing an entry learned, for the later records that name the same entry.
struct Described {
    EntryInfo info;
    Json sound;  // the record's "sound": null for an entry that does not extract
};

std::size_t remembered_size(const Described& described) {
    // nlohmann-json's values take more than their text: twice it, roughly.
    return remembered_size(described.info) + 2 * json_text(described.sound).size();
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
    described.sound = info.read.status == EntryStatus::ok
                          ? describe_sound(info, assembled_sound(workspace),
                                           info.chunk_count <= listed_chunks &&
                                               head_bytes <= described_head_bytes)
                          : Json(nullptr);
}

Json describe_record(std::uint64_t index, const BundleEntry& entry, const std::string& file,
                     const Described& described) {
    const EntryInfo& info = described.info;
    const std::size_t head_bytes = info.read.status == EntryStatus::ok ? info.read.header.data_offset : 0;
    const std::string because = carried_because(info, file, head_bytes);

    Json record;
    record["index"] = index;
    record["name"] = byte_text(entry_name(entry));
    record["name_bytes"] = hex_of(entry.name_bytes);
    record["extension_bytes"] = hex_of(entry.extension_bytes);
    record["offset"] = entry.offset;
    record["second"] = entry.second;
    if (file.empty()) {
        record["file"] = nullptr;
    } else {
        put_path(record, "file", file);
    }
    record["status"] = outcome_word(info);
    record["messages"] = byte_text(info.messages.text);
    record["source"] = because.empty() ? "file" : "bundle";
    if (!because.empty()) record["carried_because"] = byte_text(because);
    const EntryHeader& header = info.read.entry_header;
    if (header.read) {
        std::array<std::uint8_t, sound_header_size> bytes{};
        store_be32(bytes.data(), header.tag);
        store_be32(bytes.data() + 4, static_cast<std::uint32_t>(header.block_count));
        store_be32(bytes.data() + 8, header.numbers[0]);
        store_be32(bytes.data() + 12, header.numbers[1]);
        record["comp_header"] = hex_of(bytes);
    } else {
        record["comp_header"] = nullptr;
    }
    record["codecs"] = info.read.table_read ? Json(info.codecs) : Json(nullptr);
    record["sound"] = described.sound;
    return record;
}

// Writes `text` to the manifest; false on a failure, whose errno goes to `error`.
bool put_text(AtomicFile& file, const std::string& text, int& error) {
    if (error != 0) return false;
    error = write_atomic(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return error == 0;
}

// ---- Reading --------------------------------------------------------------------------------

struct ManifestRecord {
    std::size_t position = 0;  // in the manifest's list
    std::string label;         // "record 3 \"NAME.EXT\"", for messages
    std::string name;          // the 8 name bytes and the 4 extension bytes, as they are
    std::string extension;
    std::uint32_t offset = 0;
    std::uint32_t second = 0;
    bool from_file = false;
    std::string file;          // from the current directory
    std::optional<EntryNumbers> numbers;
    std::optional<std::array<std::uint8_t, sound_header_size>> comp_header;
    SoundHead head;
};

struct Manifest {
    std::string path;
    std::string shown;   // printable
    std::string folder;  // where its paths start
    std::string bundle;  // the source bundle, from the current directory
    std::uint64_t bundle_bytes = 0;
    Tag first_word = bundle_magic;
    std::vector<ManifestRecord> records;
};

// What is wrong with one field, said with where it is.
struct Reader {
    const Manifest& manifest;
    std::string where;  // "" or "record 3: "
    bool fine = true;

    void fail(const std::string& what) {
        if (fine) report("manifest \"%s\": %s%s", manifest.shown.c_str(), where.c_str(), what.c_str());
        fine = false;
    }
};

const Json* field(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool read_number(Reader& reader, const Json& object, const char* key, std::uint64_t most,
                 std::uint64_t& value) {
    const Json* item = field(object, key);
    if (item == nullptr || !item->is_number_unsigned() || item->get<std::uint64_t>() > most) {
        reader.fail(text_of("\"%s\" must be a whole number from 0 to %llu", key,
                            static_cast<unsigned long long>(most)));
        return false;
    }
    value = item->get<std::uint64_t>();
    return true;
}

bool read_uint32(Reader& reader, const Json& object, const char* key, std::uint32_t& value) {
    std::uint64_t number = 0;
    if (!read_number(reader, object, key, 0xFFFF'FFFFu, number)) return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

bool read_hex(Reader& reader, const Json& object, const char* key, std::size_t size,
              std::vector<std::uint8_t>& bytes) {
    const Json* item = field(object, key);
    if (item == nullptr || !item->is_string() || !bytes_of_hex(item->get<std::string>(), bytes) ||
        (size != 0 && bytes.size() != size)) {
        reader.fail(size != 0 ? text_of("\"%s\" must be %zu hexadecimal digits", key, 2 * size)
                              : text_of("\"%s\" must be hexadecimal digits, two per byte", key));
        return false;
    }
    return true;
}

// A path under `key` (or its bytes under key + "_hex"), from the manifest's folder.
bool read_path(Reader& reader, const Json& object, const std::string& key, std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (field(object, (key + "_hex").c_str()) != nullptr) {
        if (!read_hex(reader, object, (key + "_hex").c_str(), 0, bytes)) return false;
        path.assign(bytes.begin(), bytes.end());
    } else {
        const Json* item = field(object, key.c_str());
        if (item == nullptr || !item->is_string()) {
            reader.fail("\"" + key + "\" must be a file name");
            return false;
        }
        path = item->get<std::string>();
    }
    if (path.empty() || path == "-") {
        reader.fail("\"" + key + "\" must name a file ('-' is no file here)");
        return false;
    }
    if (!std::filesystem::path(path).is_absolute()) {
        path = (std::filesystem::path(reader.manifest.folder) / path).string();
    }
    return true;
}

// The sound's bytes before its DATA tag: its sound tag, then its chunks' bytes in order. The tag
// walk must pass them and find a DATA chunk right after them.
bool read_head(Reader& reader, const Json& sound, SoundHead& head) {
    if (!sound.is_object()) {
        reader.fail("\"sound\" must describe the sound, for a record made from its file");
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!read_hex(reader, sound, "sound_tag", sound_chunks_start, head.bytes)) return false;
    const Json* chunks = field(sound, "chunks");
    if (chunks == nullptr || !chunks->is_array()) {
        reader.fail("\"sound\" must list its \"chunks\"");
        return false;
    }
    for (const Json& chunk : *chunks) {
        if (!chunk.is_object() || !read_hex(reader, chunk, "bytes", 0, bytes)) {
            if (reader.fine) reader.fail("each chunk of \"sound\" must give its \"bytes\"");
            return false;
        }
        head.bytes.insert(head.bytes.end(), bytes.begin(), bytes.end());
    }
    std::vector<std::uint8_t> probe = head.bytes;
    append_be32(probe, data_tag);
    append_be32(probe, 0);
    ChunkPlaces places;
    SoundHeader header;
    const EntryStatus status =
        parse_sound_header(probe, 0, [](const Diagnostic&) {}, header, place_sink(places));
    if (status != EntryStatus::ok || places.data != head.bytes.size()) {
        reader.fail("its \"sound_tag\" and chunks are not a sound's start whose tag walk reaches "
                    "a DATA chunk right after them; undo the edit, or write the manifest again with "
                    "zelbundle extract --manifest");
        return false;
    }
    head.frmt_offset = places.frmt;
    return true;
}

bool read_record(Reader& reader, const Json& item, ManifestRecord& record) {
    if (!item.is_object()) {
        reader.fail("each record must be an object");
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!read_hex(reader, item, "name_bytes", record_name_bytes, bytes)) return false;
    record.name.assign(bytes.begin(), bytes.end());
    if (!read_hex(reader, item, "extension_bytes", record_extension_bytes, bytes)) return false;
    record.extension.assign(bytes.begin(), bytes.end());
    if (!read_uint32(reader, item, "offset", record.offset) ||
        !read_uint32(reader, item, "second", record.second)) {
        return false;
    }
    const Json* comp = field(item, "comp_header");
    if (comp != nullptr && !comp->is_null()) {
        if (!read_hex(reader, item, "comp_header", sound_header_size, bytes)) return false;
        std::array<std::uint8_t, sound_header_size> header{};
        std::copy(bytes.begin(), bytes.end(), header.begin());
        record.comp_header = header;
        record.numbers = EntryNumbers{load_be32(header.data() + 8), load_be32(header.data() + 12)};
    }
    const Json* source = field(item, "source");
    if (source == nullptr || !source->is_string() ||
        (*source != "file" && *source != "bundle")) {
        reader.fail("\"source\" must be \"file\" or \"bundle\"");
        return false;
    }
    record.from_file = *source == "file";
    if (!record.from_file) return true;
    const Json* sound = field(item, "sound");
    return read_path(reader, item, "file", record.file) &&
           read_head(reader, sound != nullptr ? *sound : Json(), record.head);
}

bool read_manifest(const std::string& path, Manifest& manifest) {
    manifest.path = path;
    manifest.shown = printable(path);
    manifest.folder = folder_of(path);
    InputStream stream;
    if (const int error = open_input_file(stream, path.c_str()); error != 0) {
        report("cannot open manifest \"%s\": %s", manifest.shown.c_str(), std::strerror(error));
        return false;
    }
    Reader reader{manifest, "", true};
    if (stream.size > max_manifest_bytes) {
        reader.fail(text_of("it is larger than the %llu bytes that pack reads",
                            static_cast<unsigned long long>(max_manifest_bytes)));
        return false;
    }
    std::string text(static_cast<std::size_t>(stream.size), '\0');
    if (!read_bytes(stream, reinterpret_cast<std::uint8_t*>(text.data()), text.size())) {
        report("cannot read manifest \"%s\": %s", manifest.shown.c_str(),
               std::strerror(stream.error != 0 ? stream.error : EIO));
        return false;
    }
    const Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        reader.fail("it is not JSON of one object; write it again with zelbundle extract --manifest");
        return false;
    }
    const Json* format = field(document, "format");
    const Json* version = field(document, "version");
    if (format == nullptr || *format != manifest_format || version == nullptr || *version != manifest_version) {
        reader.fail(text_of("it is not a manifest of version %d (\"format\": \"%s\"); write it again "
                            "with zelbundle extract --manifest",
                            manifest_version, manifest_format));
        return false;
    }
    std::vector<std::uint8_t> word;
    if (!read_path(reader, document, "bundle", manifest.bundle) ||
        !read_number(reader, document, "bundle_bytes", ~std::uint64_t{0}, manifest.bundle_bytes) ||
        !read_hex(reader, document, "first_word", 4, word)) {
        return false;
    }
    manifest.first_word = load_be32(word.data());
    const Json* records = field(document, "records");
    if (records == nullptr || !records->is_array()) {
        reader.fail("\"records\" must list the records");
        return false;
    }
    bool fine = true;
    for (std::size_t i = 0; i < records->size(); ++i) {
        ManifestRecord record;
        record.position = i;
        Reader at{manifest, text_of("record %zu: ", i), true};
        if (!read_record(at, (*records)[i], record)) {
            fine = false;
            continue;
        }
        std::uint8_t name[record_name_bytes] = {};
        std::uint8_t extension[record_extension_bytes] = {};
        for (std::size_t k = 0; k < record_name_bytes && k < record.name.size(); ++k) {
            name[k] = static_cast<std::uint8_t>(record.name[k]);
        }
        for (std::size_t k = 0; k < record_extension_bytes && k < record.extension.size(); ++k) {
            extension[k] = static_cast<std::uint8_t>(record.extension[k]);
        }
        char label[entry_name_size];
        make_entry_name(name, extension, label);
        record.label = text_of("record %zu \"%s\"", i, printable(label).c_str());
        manifest.records.push_back(std::move(record));
    }
    return fine;
}

// ---- Packing --------------------------------------------------------------------------------

struct ManifestRun {
    explicit ManifestRun(const Options& given) : options(given) {}

    const Options& options;
    Manifest manifest;
    std::optional<OpenedBundle> source;  // opened when a record is carried from it
    PipedInput piped;                    // never used: no file of a manifest is '-'
    std::vector<BlockEntry> blocks;
    std::vector<std::uint8_t> spare;
};

// Opens the source bundle when a record is carried from it, and checks that every carried
// record's entry is there as the manifest says. Said.
bool check_source(ManifestRun& run) {
    const bool needed = std::any_of(run.manifest.records.begin(), run.manifest.records.end(),
                                    [](const ManifestRecord& record) { return !record.from_file; });
    if (!needed) return true;
    const std::string shown = printable(run.manifest.bundle);
    run.source.emplace();
    OpenedBundle& source = *run.source;
    const bool opened = load_bundle(run.manifest.bundle, source);
    if (!opened || source.stream.size != run.manifest.bundle_bytes) {
        const std::string why = !opened ? source.problem
                                        : text_of("\"%s\" is %llu bytes long, not the %llu of the "
                                                  "bundle the manifest describes",
                                                  shown.c_str(),
                                                  static_cast<unsigned long long>(source.stream.size),
                                                  static_cast<unsigned long long>(run.manifest.bundle_bytes));
        for (const ManifestRecord& record : run.manifest.records) {
            if (record.from_file) continue;
            report("%s is carried from its bundle, and %s; put the bundle the manifest was made from "
                   "at \"%s\", or give the record a file",
                   record.label.c_str(), why.c_str(), shown.c_str());
        }
        return false;
    }
    bool fine = true;
    for (const ManifestRecord& record : run.manifest.records) {
        if (record.from_file) continue;
        EntryHeader header;
        EntryMessages reason;
        read_block_table(source.stream, record.offset, static_cast<int>(record.position), run.blocks,
                         [](const Diagnostic&) {}, &header);
        std::array<std::uint8_t, sound_header_size> found{};
        store_be32(found.data(), header.tag);
        store_be32(found.data() + 4, static_cast<std::uint32_t>(header.block_count));
        store_be32(found.data() + 8, header.numbers[0]);
        store_be32(found.data() + 12, header.numbers[1]);
        const bool same = record.comp_header && header.read && *record.comp_header == found;
        const CopyKind kind = entry_copy_kind(source.stream, record.offset,
                                              static_cast<int>(record.position), run.blocks,
                                              message_sink(reason));
        if (!same || kind == CopyKind::missing) {
            report("%s cannot be carried from \"%s\": %s; it cannot be made from a WAV file either",
                   record.label.c_str(), shown.c_str(),
                   !same ? "its entry there is not the one the manifest describes"
                         : ("its bytes are not all in the bundle (" + message_line(reason.text) + ")").c_str());
            fine = false;
        }
    }
    return fine;
}

bool check_files(ManifestRun& run) {
    bool fine = true;
    for (const ManifestRecord& record : run.manifest.records) {
        if (!record.from_file) continue;
        SoundInput sound;
        std::string error;
        if (!open_sound_input(record.file, run.piped, sound, error) ||
            !check_sound_length(sound, head_sample_room(record.head), error)) {
            report("%s: %s", record.label.c_str(), error.c_str());
            fine = false;
            continue;
        }
        report_notes(sound);
    }
    return fine;
}

// Writes one record and its entry: a carried one copied, one from its file as a worker encoded
// it (`encoded`), else encoded here.
bool write_record(ManifestRun& run, const ManifestRecord& record, const EncodedSound* encoded,
                  BlockEncoder& encoder, BundleWriter& writer,
                  std::map<std::uint32_t, std::uint32_t>& carried) {
    std::uint32_t offset = 0;
    if (!record.from_file) {
        if (const auto found = carried.find(record.offset); found != carried.end()) {
            offset = found->second;
        } else if (!copy_entry(run.source->stream, record.offset, static_cast<int>(record.position),
                                writer, run.blocks, run.spare, offset)) {
            if (writer.status == BundleWriteStatus::ok) {
                report("%s: \"%s\" changed or could not be read while it was copied",
                       record.label.c_str(), printable(run.manifest.bundle).c_str());
            }
            return false;
        } else {
            carried[record.offset] = offset;
        }
        if (run.options.verbose) {
            std::printf("%s carried from %s\n", record.label.c_str(),
                        printable(run.manifest.bundle).c_str());
        }
    } else {
        EncodedSound own;
        if (encoded == nullptr) {
            encode_sound(record.file, run.piped, record.head, encoder, own);
            encoded = &own;
        }
        if (!encoded->encoded) {
            report("%s: %s", record.label.c_str(), encoded->error.c_str());
            return false;
        }
        const SoundInput& sound = encoded->sound;
        const PackedSound& packed = encoded->packed;
        const EntryNumbers numbers =
            record.numbers.value_or(EntryNumbers{static_cast<std::uint32_t>(packed.assembled), 0});
        if (put_sound(writer, numbers, packed, offset) != BundleWriteStatus::ok) return false;
        if (run.options.verbose) {
            std::printf("%s <- %s (%s %s at %u Hz, %llu samples, %zu blocks, codecs %s)\n",
                        record.label.c_str(), printable(record.file).c_str(), sound.encoding.c_str(),
                        sound.channels == 1 ? "mono" : "stereo", sound.sample_rate,
                        static_cast<unsigned long long>(encoded->samples), packed.blocks.size(),
                        codec_list(packed).c_str());
        }
    }
    return add_record(writer, {record.name, record.extension, offset, record.second}) ==
           BundleWriteStatus::ok;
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
    const std::string folder = folder_of(path);
    AtomicFile file;
    int error = create_atomic(file, path);
    if (error == 0) {
        // Written a record at a time, each by nlohmann-json, so that a directory of any size is
        // never held whole.
        Json top;
        top["format"] = manifest_format;
        top["version"] = manifest_version;
        put_path(top, "bundle", relative_path(bundle.path, folder));
        top["bundle_bytes"] = bundle.stream.size;
        std::uint8_t word[4];
        store_be32(word, bundle.directory.first_word);
        top["first_word"] = hex_of(word);
        std::string text = json_text(top, 2);
        text.erase(text.rfind('}'));  // the closing brace, for the records to follow
        text.erase(text.find_last_not_of(" \n") + 1);
        text += ",\n  \"records\": [";
        put_text(file, text, error);
        std::uint64_t bytes = text.size();
        RememberedEntries<Described> remembered;
        bool too_large = false;
        const auto visit = [&](std::uint64_t i, const BundleEntry& entry, const Described& described) {
            const std::string written = file_of(i, entry);
            std::string record = json_text(
                describe_record(i, entry, written.empty() ? written : relative_path(written, folder),
                                described),
                2);
            for (std::size_t at = record.find('\n'); at != std::string::npos; at = record.find('\n', at + 1)) {
                record.insert(at + 1, "    ");
            }
            record.insert(0, i == 0 ? "\n    " : ",\n    ");
            bytes += record.size();
            if (bytes > max_manifest_bytes) {
                too_large = true;
                return false;
            }
            put_text(file, record, error);
            return error == 0;
        };
        std::uint64_t at = 0;
        const LearnEnd end = learn_records(bundle, threads, workspace, remembered, describe_entry, visit, at);
        if (end == LearnEnd::unreadable) return false;  // said; the temporary file goes
        if (end == LearnEnd::too_many_entries) {
            report_too_many_entries(bundle, at);
            report("manifest %s not written", shown.c_str());
            return false;
        }
        if (too_large) {
            report("manifest %s not written: it would be larger than the %llu bytes that pack "
                   "--manifest reads", shown.c_str(),
                   static_cast<unsigned long long>(max_manifest_bytes));
            return false;
        }
        put_text(file, "\n  ]\n}\n", error);
    }
    if (error == 0) error = commit_atomic(file, force);
    if (error != 0) {
        if (error == EEXIST) {
            report("manifest %s is already there; not replaced (--force replaces it)", shown.c_str());
        } else {
            report("cannot write manifest \"%s\": %s", shown.c_str(), std::strerror(error));
        }
        return false;
    }
    return true;
}

int run_pack_manifest(const Options& options) {
    auto run = std::make_unique<ManifestRun>(options);
    if (!output_usable(options.output, options.force)) return 1;
    if (!read_manifest(options.manifest, run->manifest)) return 1;
    const bool files_fine = check_files(*run);
    if (!check_source(*run) || !files_fine) return 1;

    const std::string out_shown = printable(options.output);
    AtomicFile file;
    if (!create_bundle_file(file, options.output, out_shown)) return 1;
    BundleWriter writer;
    writer.file = &file;
    writer.first_word = run->manifest.first_word;
    auto encoder = std::make_unique<BlockEncoder>();
    std::map<std::uint32_t, std::uint32_t> carried;
    const std::vector<ManifestRecord>& records = run->manifest.records;
    // Workers encode the records' files ahead; the carried records are copied here.
    auto ahead = std::make_unique<SoundsAhead>();
    for (const ManifestRecord& record : records) {
        ahead->jobs.push_back({record.file, record.from_file ? &record.head : nullptr});
    }
    start_sounds_ahead(*ahead, worker_count(options.threads));
    Progress progress;
    progress.shown = !options.verbose && stderr_is_terminal();
    bool written = start_bundle(writer) == BundleWriteStatus::ok;
    for (std::size_t i = 0; written && i < records.size(); ++i) {
        show_progress(progress, "packing " + std::to_string(i + 1) + "/" + std::to_string(records.size()));
        const EncodedSound* encoded = take_sound(*ahead);
        written = write_record(*run, records[i], encoded, *encoder, writer, carried);
        done_with_sound(*ahead);
    }
    ahead.reset();  // the workers stop: what they encoded past a failure is never said
    clear_progress(progress);
    std::fflush(stdout);
    if (!written && writer.status == BundleWriteStatus::ok) return 1;  // said

    finish_bundle(writer);
    return commit_bundle_file(file, writer, options.force, out_shown);
}

}  // namespace zel
