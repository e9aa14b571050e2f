// zelmusic/manifest.h: the manifest's JSON, read and written with nlohmann-json, which no public
// header names.
#include "zelmusic/manifest.h"

#include <cerrno>
#include <filesystem>
#include <optional>

#include "api/manifest_reading.h"
#include "bundle/directory.h"
#include "format/endian.h"
#include "format/format.h"
#include "io/atomic_file.h"
#include "io/input_stream.h"
#include "listing/json_text.h"
#include "output/sound_header.h"
#include "writer/sound_head.h"

namespace zelmusic {

namespace {

using zel::drop_json;
using zel::HeldJson;
using zel::Json;

constexpr const char* manifest_format = "zelbundle manifest";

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

std::string hex_of(std::span<const std::uint8_t> bytes) { return zel::hex_of(bytes); }

std::string hex_of(const std::string& bytes) {
    return zel::hex_of({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// A path under `key`: as text when it is UTF-8, else as its bytes, and under key + "_hex".
void put_path(Json& object, const std::string& key, const std::string& path) {
    if (is_utf8(path)) {
        object[key] = path;
        return;
    }
    object[key] = zel::byte_text(path);
    object[key + "_hex"] = hex_of(path);
}

// ---- Writing --------------------------------------------------------------------------------

// The writer builds each value in place inside the one it goes into, so that what is built goes
// with the HeldJson that holds the whole (no container of its own is freed by nlohmann).
void put_sound(Json& described, const ManifestSound& sound) {
    described = Json::object();
    described["bits_per_sample"] = sound.bits_per_sample;
    described["sample_rate"] = sound.sample_rate;
    described["channels"] = sound.channels;
    described["data_length"] = sound.data_length;
    if (sound.sound_tag) described["sound_tag"] = hex_of(*sound.sound_tag);
    Json& chunks = described["chunks"] = Json::array();
    for (const ManifestChunk& chunk : sound.chunks) {
        chunks.push_back(Json::object());
        Json& item = chunks.back();
        item["tag"] = zel::byte_text(chunk.tag);
        item["length"] = chunk.length ? Json(*chunk.length) : Json(nullptr);
        if (chunk.text) item["text"] = zel::byte_text(*chunk.text);
        if (chunk.bytes) item["bytes"] = hex_of(*chunk.bytes);
    }
}

void put_record(Json& out, const ManifestRecord& record, const std::string& folder) {
    out = Json::object();
    out["index"] = record.index;
    out["name"] = zel::byte_text(record.name);
    out["name_bytes"] = hex_of(record.name_bytes);
    out["extension_bytes"] = hex_of(record.extension_bytes);
    out["offset"] = record.offset;
    out["second"] = record.second;
    if (record.file.empty()) {
        out["file"] = nullptr;
    } else {
        put_path(out, "file", relative_path(record.file, folder));
    }
    out["status"] = record.status;
    out["messages"] = zel::byte_text(record.messages);
    out["source"] = record.from_file ? "file" : "bundle";
    if (!record.from_file) out["carried_because"] = zel::byte_text(record.carried_because);
    out["comp_header"] = record.comp_header ? Json(hex_of(*record.comp_header)) : Json(nullptr);
    out["codecs"] = record.codecs ? Json(*record.codecs) : Json(nullptr);
    out["sound"] = nullptr;
    if (record.sound) put_sound(out["sound"], *record.sound);
}

// ---- Reading --------------------------------------------------------------------------------

// What is wrong with one field, kept with where it is: the first problem of a record (or of the
// manifest as a whole) alone.
// Past max_manifest_problems, problems are counted in `left_out`.
struct Reader {
    std::vector<ManifestProblem>& problems;
    std::uint64_t& left_out;
    const std::string& folder;
    std::int64_t record = -1;
    bool fine = true;

    void fail(ManifestProblemKind kind, const std::string& key = {}, std::uint64_t limit = 0) {
        if (fine) {
            if (problems.size() < max_manifest_problems) {
                problems.push_back({kind, record, key, limit, 0});
            } else {
                ++left_out;
            }
        }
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
        reader.fail(ManifestProblemKind::bad_number, key, most);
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
    if (item == nullptr || !item->is_string() || !zel::bytes_of_hex(item->get<std::string>(), bytes) ||
        (size != 0 && bytes.size() != size)) {
        reader.fail(ManifestProblemKind::bad_hex, key, size);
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
            reader.fail(ManifestProblemKind::bad_path, key);
            return false;
        }
        path = item->get<std::string>();
    }
    if (path.empty() || path == "-") {
        reader.fail(ManifestProblemKind::no_file, key);
        return false;
    }
    // Joined with '/' on every system (Windows takes it too), so that the names said are the same.
    if (!std::filesystem::path(path).is_absolute() && !reader.folder.empty()) {
        const bool ends_in_separator = zel::path_separators.find(reader.folder.back()) != std::string::npos;
        path = reader.folder + (ends_in_separator ? "" : "/") + path;
    }
    return true;
}

// The sound's bytes before its DATA tag: its sound tag, then its chunks' bytes in order. The tag
// walk must pass them and find a DATA chunk right after them.
bool read_sound(Reader& reader, const Json* given, ManifestSound& out) {
    if (given == nullptr || !given->is_object()) {
        reader.fail(ManifestProblemKind::no_sound);
        return false;
    }
    const Json& sound = *given;
    std::vector<std::uint8_t> bytes;
    if (!read_hex(reader, sound, "sound_tag", zel::sound_chunks_start, bytes)) return false;
    out.sound_tag = bytes;
    const Json* chunks = field(sound, "chunks");
    if (chunks == nullptr || !chunks->is_array()) {
        reader.fail(ManifestProblemKind::no_chunks);
        return false;
    }
    for (const Json& chunk : *chunks) {
        if (!chunk.is_object() || !read_hex(reader, chunk, "bytes", 0, bytes)) {
            if (reader.fine) reader.fail(ManifestProblemKind::chunk_without_bytes);
            return false;
        }
        ManifestChunk& kept = out.chunks.emplace_back();
        kept.bytes = bytes;
    }
    zel::SoundHead head;
    std::vector<std::uint8_t> probe = *out.sound_tag;
    for (const ManifestChunk& chunk : out.chunks) probe.insert(probe.end(), chunk.bytes->begin(), chunk.bytes->end());
    const std::size_t head_bytes = probe.size();
    zel::append_be32(probe, zel::data_tag);
    zel::append_be32(probe, 0);
    zel::ChunkPlaces places;
    zel::SoundHeader header;
    const zel::EntryStatus status =
        zel::parse_sound_header(probe, 0, [](const zel::Diagnostic&) {}, header, zel::place_sink(places));
    if (status != zel::EntryStatus::ok || places.data != head_bytes) {
        reader.fail(ManifestProblemKind::not_a_sound_start);
        return false;
    }
    // The form its chunks give (its last "FRMT"), as extraction reads it.
    out.bits_per_sample = header.format.bits_per_sample;
    out.sample_rate = header.format.sample_rate;
    out.channels = header.format.channels;
    return true;
}

bool read_record(Reader& reader, const Json& item, ManifestRecord& record) {
    if (!item.is_object()) {
        reader.fail(ManifestProblemKind::record_not_object);
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!read_hex(reader, item, "name_bytes", zel::record_name_bytes, bytes)) return false;
    record.name_bytes.assign(bytes.begin(), bytes.end());
    if (!read_hex(reader, item, "extension_bytes", zel::record_extension_bytes, bytes)) return false;
    record.extension_bytes.assign(bytes.begin(), bytes.end());
    if (!read_uint32(reader, item, "offset", record.offset) ||
        !read_uint32(reader, item, "second", record.second)) {
        return false;
    }
    const Json* comp = field(item, "comp_header");
    if (comp != nullptr && !comp->is_null()) {
        if (!read_hex(reader, item, "comp_header", zel::sound_header_size, bytes)) return false;
        std::array<std::uint8_t, 16> header{};
        std::copy(bytes.begin(), bytes.end(), header.begin());
        record.comp_header = header;
    }
    const Json* source = field(item, "source");
    if (source == nullptr || !source->is_string() || (*source != "file" && *source != "bundle")) {
        reader.fail(ManifestProblemKind::bad_source);
        return false;
    }
    record.from_file = *source == "file";
    if (!record.from_file) return true;
    const Json* sound = field(item, "sound");
    ManifestSound& described = record.sound.emplace();
    return read_path(reader, item, "file", record.file) &&
           read_sound(reader, sound, described);
}

// NAME.EXT of the record's bytes, as zelextract makes it.
std::string name_of(const ManifestRecord& record) {
    std::uint8_t name[zel::record_name_bytes] = {};
    std::uint8_t extension[zel::record_extension_bytes] = {};
    for (std::size_t k = 0; k < zel::record_name_bytes && k < record.name_bytes.size(); ++k) {
        name[k] = static_cast<std::uint8_t>(record.name_bytes[k]);
    }
    for (std::size_t k = 0; k < zel::record_extension_bytes && k < record.extension_bytes.size(); ++k) {
        extension[k] = static_cast<std::uint8_t>(record.extension_bytes[k]);
    }
    char label[zel::entry_name_size];
    zel::make_entry_name(name, extension, label);
    return label;
}

}  // namespace

std::string manifest_start_text(const std::string& path, const Manifest& manifest) {
    HeldJson held;
    Json& top = held.value;
    top["format"] = manifest_format;
    top["version"] = manifest_version;
    put_path(top, "bundle", relative_path(manifest.bundle, folder_of(path)));
    top["bundle_bytes"] = manifest.bundle_bytes;
    std::uint8_t word[4];
    zel::store_be32(word, manifest.first_word);
    top["first_word"] = hex_of(word);
    std::string text = zel::json_text(top, 2);
    text.erase(text.rfind('}'));  // the closing brace, for the records to follow
    text.erase(text.find_last_not_of(" \n") + 1);
    text += ",\n  \"records\": [";
    return text;
}

std::string manifest_record_text(const std::string& path, const ManifestRecord& record, bool first) {
    HeldJson value;
    put_record(value.value, record, folder_of(path));
    std::string text = zel::json_text(value.value, 2);
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        text.insert(at + 1, "    ");
    }
    text.insert(0, first ? "\n    " : ",\n    ");
    return text;
}

std::string manifest_end_text() { return "\n  ]\n}\n"; }

struct ManifestFile {
    std::string path;
    zel::AtomicFile file;
    std::uint64_t bytes = 0;  // written so far
    bool first = true;        // no record is written yet
    int error = 0;            // the first failure
};

void ManifestFileDeleter::operator()(ManifestFile* file) const noexcept { delete file; }

namespace {

ManifestWrite put_text(ManifestFile& file, const std::string& text) {
    if (file.error == 0) {
        file.error = zel::write_atomic(file.file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    return file.error == 0 ? ManifestWrite{} : ManifestWrite{ManifestWriteStatus::write_failed, file.error};
}

}  // namespace

ManifestWrite start_manifest_file(const std::string& path, const Manifest& manifest, ManifestFilePtr& file) {
    file.reset();
    auto made = std::unique_ptr<ManifestFile>(new ManifestFile);
    made->path = path;
    if (const int error = zel::create_atomic(made->file, path); error != 0) {
        return {ManifestWriteStatus::write_failed, error};
    }
    const std::string text = manifest_start_text(path, manifest);
    made->bytes = text.size();
    file.reset(made.release());
    return put_text(*file, text);
}

ManifestWrite add_manifest_record(ManifestFile& file, const ManifestRecord& record) {
    const std::string text = manifest_record_text(file.path, record, file.first);
    file.first = false;
    file.bytes += text.size();
    if (file.bytes > max_manifest_bytes) return {ManifestWriteStatus::too_large, 0};
    return put_text(file, text);
}

ManifestWrite finish_manifest_file(ManifestFile& file, ExistingFile existing) {
    if (const ManifestWrite written = put_text(file, manifest_end_text()); written.status != ManifestWriteStatus::ok) {
        return written;
    }
    file.error = zel::commit_atomic(file.file, existing == ExistingFile::replace);
    return file.error == 0 ? ManifestWrite{} : ManifestWrite{ManifestWriteStatus::write_failed, file.error};
}

namespace {

// The manifest's fields but its records: false, with the problem, when they are not a manifest's.
bool read_top(Reader& reader, const Json& document, Manifest& manifest) {
    const Json* format = field(document, "format");
    const Json* version = field(document, "version");
    if (format == nullptr || *format != manifest_format || version == nullptr ||
        *version != manifest_version) {
        reader.fail(ManifestProblemKind::not_manifest, {}, manifest_version);
        return false;
    }
    std::vector<std::uint8_t> word;
    if (!read_path(reader, document, "bundle", manifest.bundle) ||
        !read_number(reader, document, "bundle_bytes", ~std::uint64_t{0}, manifest.bundle_bytes) ||
        !read_hex(reader, document, "first_word", 4, word)) {
        return false;
    }
    manifest.first_word = zel::load_be32(word.data());
    return true;
}

// What reading the records gave, kept until the fields around them are known to be a manifest's.
struct RecordsRead {
    std::vector<ManifestRecord> records;
    std::vector<ManifestProblem> problems;
    std::uint64_t left_out = 0;
};

void read_one_record(const Json& item, std::size_t i, const std::string& folder, RecordsRead& out) {
    ManifestRecord record;
    record.index = i;
    Reader at{out.problems, out.left_out, folder, static_cast<std::int64_t>(i)};
    if (!read_record(at, item, record)) return;
    record.name = name_of(record);
    out.records.push_back(std::move(record));
}

// The manifest's JSON as nlohmann's SAX events: the top object's fields that are read are built
// as values, the others skipped, and each element of its "records" built alone, read, and
// dropped, so that a manifest of any number of records is never held whole as JSON values. The
// values are built on a stack of their own: no nesting recurses. Reading stops at a value built
// nested deeper than max_manifest_depth, and at a record (or a field of the manifest) of more
// than max_manifest_record_values values, so that one record held as JSON values is bounded
// too. A value skipped costs nothing however deep it goes.
class ManifestSax : public nlohmann::json_sax<Json> {
public:
    ManifestSax(const std::string& folder, RecordsRead& records) : folder_(folder), records_(records) {}
    ManifestSax(const ManifestSax&) = delete;
    ManifestSax& operator=(const ManifestSax&) = delete;
    // What is being built goes without an allocation, even when running out of memory unwinds.
    ~ManifestSax() override {
        for (Json& value : building_) drop_json(value);
    }

    HeldJson top{Json::object()};
    bool top_is_object = false;  // the text's value is an object
    bool has_records = false;    // its "records" is a list (the last of them, when repeated)
    std::optional<ManifestProblem> limit;  // the bound that stopped reading

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool value) override { return put(Json(value)); }
    bool number_integer(number_integer_t value) override { return put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return put(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return put(Json(value)); }
    bool string(string_t& value) override { return put(Json(std::move(value))); }
    bool binary(binary_t& value) override { return put(Json::binary(std::move(value))); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        if (depth_ == 1) {
            key_ = name;
            return true;
        }
        if (skipping_ == 0 && !keys_.empty()) keys_.back() = name;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    static bool read_at_top(const std::string& name) {
        return name == "format" || name == "version" || name == "bundle" || name == "bundle_hex" ||
               name == "bundle_bytes" || name == "first_word" || name == "records";
    }

    // Where a value that begins now goes: at depth 0 the text's value, at depth 1 a field of the
    // top object, at depth 2 in "records" one record, deeper inside the value being built.
    bool put(Json value) {
        if (skipping_ > 0) return true;
        if (depth_ == 0) return true;  // a text that is no object: nothing is built
        if (depth_ == 1) {
            if (!top_is_object || !read_at_top(key_)) return true;
            if (key_ == "records") has_records = false;
            top.value[key_] = std::move(value);
            return true;
        }
        if (in_records_ && depth_ == 2) {
            read_one_record(value, next_record_++, folder_, records_);
            return true;
        }
        if (!counted()) return false;
        add_to_parent(value);
        return true;
    }

    // One more value in the record or field being built: false past the bound.
    bool counted() {
        if (++values_ <= max_manifest_record_values) return true;
        const bool record = in_records_ && depth_ >= 2;
        limit = ManifestProblem{ManifestProblemKind::too_many_values,
                                record ? static_cast<std::int64_t>(next_record_) : -1,
                                record ? std::string() : key_, max_manifest_record_values, 0};
        return false;
    }

    // Moves `value` into the container being built (it stays with the caller when that fails).
    void add_to_parent(Json& value) {
        Json& parent = building_.back();
        if (parent.is_object()) {
            parent[keys_.back()] = std::move(value);
        } else {
            parent.push_back(std::move(value));
        }
    }

    bool open(Json container) {
        if (skipping_ > 0) {
            ++skipping_;
            ++depth_;
            return true;
        }
        if (depth_ >= max_manifest_depth) {
            limit = ManifestProblem{ManifestProblemKind::too_deep, -1, {}, max_manifest_depth, 0};
            return false;
        }
        if (depth_ == 0) {
            // A text that is no object is no manifest: no need to read on.
            top_is_object = container.is_object();
            ++depth_;
            return top_is_object;
        }
        if (depth_ == 1) {
            if (!top_is_object || !read_at_top(key_)) {
                skipping_ = 1;
                ++depth_;
                return true;
            }
            if (key_ == "records" && container.is_array()) {
                // A list of records (again: the last one counts, as for any repeated field).
                records_ = RecordsRead{};
                next_record_ = 0;
                in_records_ = true;
                has_records = true;
                top.value.erase("records");
                ++depth_;
                return true;
            }
            if (key_ == "records") has_records = false;
        }
        // A record, or a field of the manifest, starts its count.
        if (depth_ == 1 || (in_records_ && depth_ == 2)) values_ = 0;
        if (!counted()) return false;
        building_.push_back(std::move(container));
        keys_.emplace_back();
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        if (depth_ == 0) return true;
        if (depth_ == 1 && in_records_ && building_.empty()) {
            in_records_ = false;  // the end of "records"
            return true;
        }
        HeldJson done(std::move(building_.back()));
        building_.pop_back();
        keys_.pop_back();
        if (depth_ == 1) {
            top.value[key_] = std::move(done.value);
        } else if (in_records_ && depth_ == 2) {
            read_one_record(done.value, next_record_++, folder_, records_);
        } else {
            add_to_parent(done.value);
        }
        return true;
    }

    const std::string& folder_;
    RecordsRead& records_;
    std::size_t depth_ = 0;    // of the containers open
    std::size_t skipping_ = 0; // of the containers open in a value not read
    std::string key_;          // the top object's field being read
    bool in_records_ = false;
    std::size_t next_record_ = 0;
    std::size_t values_ = 0;           // in the record or field being built
    std::vector<Json> building_;       // the containers being built, outermost first
    std::vector<std::string> keys_;    // the key in each object being built
};

}  // namespace

ManifestRead read_manifest_text(std::string_view text, const std::string& folder) {
    ManifestRead read;
    Reader reader{read.problems, read.problems_left_out, folder};
    RecordsRead records;
    ManifestSax sax(folder, records);
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &sax);
    if (sax.limit) {
        read.problems.push_back(*sax.limit);
        return read;
    }
    if (!parsed || !sax.top_is_object) {
        reader.fail(ManifestProblemKind::not_json);
        return read;
    }
    if (!read_top(reader, sax.top.value, read.manifest)) return read;
    if (!sax.has_records) {
        reader.fail(ManifestProblemKind::no_records);
        return read;
    }
    read.manifest.records = std::move(records.records);
    read.problems = std::move(records.problems);
    read.problems_left_out = records.left_out;
    return read;
}

namespace api {

ManifestRead read_manifest_whole(std::string_view text, const std::string& folder) {
    ManifestRead read;
    Manifest& manifest = read.manifest;
    Reader reader{read.problems, read.problems_left_out, folder};
    const Json document = Json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        reader.fail(ManifestProblemKind::not_json);
        return read;
    }
    if (!read_top(reader, document, manifest)) return read;
    const Json* records = field(document, "records");
    if (records == nullptr || !records->is_array()) {
        reader.fail(ManifestProblemKind::no_records);
        return read;
    }
    RecordsRead out;
    for (std::size_t i = 0; i < records->size(); ++i) read_one_record((*records)[i], i, folder, out);
    manifest.records = std::move(out.records);
    read.problems = std::move(out.problems);
    read.problems_left_out = out.left_out;
    return read;
}

}  // namespace api

ManifestRead read_manifest_file(const std::string& path) {
    ManifestRead read;
    zel::InputStream stream;
    if (const int error = zel::open_input_file(stream, path.c_str()); error != 0) {
        read.problems.push_back({ManifestProblemKind::cannot_open, -1, {}, 0, error});
        return read;
    }
    if (stream.size > max_manifest_bytes) {
        read.problems.push_back({ManifestProblemKind::too_large, -1, {}, max_manifest_bytes, 0});
        return read;
    }
    std::string text(static_cast<std::size_t>(stream.size), '\0');
    if (!zel::read_bytes(stream, reinterpret_cast<std::uint8_t*>(text.data()), text.size())) {
        read.problems.push_back(
            {ManifestProblemKind::unreadable, -1, {}, 0, stream.error != 0 ? stream.error : EIO});
        return read;
    }
    return read_manifest_text(text, folder_of(path));
}

}  // namespace zelmusic
