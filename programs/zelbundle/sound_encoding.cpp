#include "programs/zelbundle/sound_encoding.h"

#include <sys/stat.h>

#include <algorithm>

#include "format/format.h"
#include "programs/zelbundle/text.h"
#include "writer/sound_builder.h"

namespace zel {

namespace {

SoundLayout layout_of(const SoundInput& input) {
    SoundLayout layout;
    layout.bits_per_sample = packed_sample_bits;
    layout.sample_rate = input.sample_rate;
    layout.channels = input.channels;
    return layout;
}

std::size_t frmt_of(const SoundHead& head) {
    return head.frmt_offset < head.bytes.size() ? head.frmt_offset : no_frmt;
}

}  // namespace

SoundHead fresh_head() { return {fresh_sound_head(), no_frmt}; }

ChunkSink place_sink(ChunkPlaces& places) {
    places = ChunkPlaces{};
    return [&places](const SoundChunk& chunk) {
        if (chunk.kind == ChunkKind::format) places.frmt = chunk.offset;
        if (chunk.kind == ChunkKind::data) places.data = chunk.offset;
    };
}

SoundHead head_of(std::span<const std::uint8_t> sound, const ChunkPlaces& places) {
    SoundHead head;
    const std::size_t end = std::min(places.data, sound.size());
    head.bytes.assign(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(end));
    head.frmt_offset = places.frmt;
    return head;
}

std::uint64_t head_sample_room(const SoundHead& head) {
    BuiltSound empty;
    if (rebuild_sound(head.bytes, frmt_of(head), SoundLayout{}, empty) != BuildStatus::ok) return 0;
    return entry_sample_room(empty.data_offset);
}

bool encode_input(SoundInput& input, const SoundHead& head, BlockEncoder& encoder,
                  PackedSound& packed, std::uint64_t& samples, std::string& error) {
    std::vector<std::uint16_t> values;
    if (!read_sound_samples(input, values, error)) return false;
    samples = values.size();
    SoundLayout layout = layout_of(input);
    pack_12bit(values, layout.data);  // every value is at most 4095
    BuiltSound sound;
    if (rebuild_sound(head.bytes, frmt_of(head), layout, sound) != BuildStatus::ok) {
        error = input.shown + " cannot be packed: its sound does not fit one entry";
        return false;
    }
    // The extractor must find this DATA chunk, whole, where it was put.
    SoundHeader parsed;
    const EntryStatus status = parse_sound_header(sound.bytes, 0, [](const Diagnostic&) {}, parsed);
    if (status != EntryStatus::ok || parsed.data_offset != sound.data_offset ||
        parsed.data_length != layout.data.size()) {
        error = input.shown + " cannot be packed: the chunks of the sound it goes into do not lead "
                              "the extractor to its DATA chunk";
        return false;
    }
    const PackResult result = pack_sound(sound.bytes, sound.data_offset, {}, encoder, packed);
    if (result.status != PackStatus::ok) {
        error = input.shown + " cannot be packed: " + pack_result_text(result) +
                (result.status == PackStatus::too_many_blocks ? "; cut it shorter, or lower its rate" : "");
        return false;
    }
    return true;
}

std::string codec_list(const PackedSound& packed) {
    std::vector<std::uint32_t> codecs;
    for (const PackedBlock& block : packed.blocks) codecs.push_back(block.codec);
    std::sort(codecs.begin(), codecs.end());
    codecs.erase(std::unique(codecs.begin(), codecs.end()), codecs.end());
    std::string text;
    for (const std::uint32_t codec : codecs) {
        if (!text.empty()) text += ',';
        text += std::to_string(codec);
    }
    return text.empty() ? "none" : text;
}

bool output_usable(const std::string& path, bool force) {
    const std::string shown = printable(path);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return true;
    if (S_ISDIR(status.st_mode)) {
        report("output \"%s\" is a directory", shown.c_str());
        return false;
    }
    if (!force) {
        report("%s is already there; not replaced (--force replaces it)", shown.c_str());
        return false;
    }
    return true;
}

void report_notes(const SoundInput& input) {
    for (const std::string& note : input.notes) {
        report("note: %s: %s", input.shown.c_str(), note.c_str());
    }
}

}  // namespace zel
