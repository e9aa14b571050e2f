/*
 * Makes a sound around the head of another one, or around a fresh head, and packs it. The sink
 * from place_sink notes chunk places during a tag walk, head_of uses them to cut out the head, and
 * encode_around_head builds, reads back and packs the new sound. The two room functions tell how
 * many samples fit after a head.
 */
#include "writer/sound_head.h"

#include <algorithm>

#include "format/format.h"
#include "writer/pcm_sound.h"
#include "writer/sound_builder.h"

namespace zel {

namespace {

// An offset outside the head counts as none, so rebuild_sound adds a "FRMT" chunk instead of
// returning bad_head.
std::size_t frmt_of(const SoundHead& head) {
    return head.frmt_offset < head.bytes.size() ? head.frmt_offset : no_frmt;
}

}  // namespace

SoundHead fresh_head() { return {fresh_sound_head(), no_frmt}; }

ChunkSink place_sink(ChunkPlaces& places) {
    places = ChunkPlaces{};
    return [&places](const SoundChunk& chunk) {
        // A later chunk overwrites an earlier one's place, which is how the last "FRMT" wins.
        if (chunk.kind == ChunkKind::format) places.frmt = chunk.offset;
        if (chunk.kind == ChunkKind::data) places.data = chunk.offset;
    };
}

SoundHead head_of(std::span<const std::uint8_t> sound, const ChunkPlaces& places) {
    SoundHead head;
    // If no DATA chunk was seen, places.data is the largest value and the whole sound becomes the
    // head.
    const std::size_t end = std::min(places.data, sound.size());
    head.bytes.assign(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(end));
    head.frmt_offset = places.frmt;
    return head;
}

std::uint64_t entry_sample_room(std::uint64_t head_bytes) {
    // Rounded up, because a partly filled last head block still uses up a block.
    const std::uint64_t head_blocks = (head_bytes + block_size - 1) / block_size;
    // Returning here also keeps the subtractions below from wrapping.
    if (head_bytes >= max_assembled || head_blocks >= max_blocks) return 0;
    const std::uint64_t room =
        std::min<std::uint64_t>(max_assembled - head_bytes, (max_blocks - head_blocks) * block_size);
    // Dividing first drops an incomplete group: 100 bytes give 33 groups, so 66 samples.
    return room / 3 * 2;
}

std::uint64_t head_sample_room(const SoundHead& head) {
    BuiltSound empty;
    // A trial build without samples makes data_offset count any added "FRMT" chunk and the DATA
    // tag and length.
    if (rebuild_sound(head.bytes, frmt_of(head), SoundLayout{}, empty) != BuildStatus::ok) return 0;
    return entry_sample_room(empty.data_offset);
}

HeadSoundResult encode_around_head(std::span<const std::uint16_t> samples, std::uint32_t sample_rate,
                                   std::uint32_t channels, const SoundHead& head,
                                   BlockEncoder& encoder, PackedSound& packed) {
    BuiltSound sound;
    switch (build_12bit_sound(samples, sample_rate, channels, head.bytes, frmt_of(head), sound)) {
        case PcmSoundStatus::ok: break;
        case PcmSoundStatus::sample_too_large: return {HeadSoundStatus::bad_sample, {}};
        case PcmSoundStatus::too_long: return {HeadSoundStatus::too_long, {}};
    }
    // The extractor must find this DATA chunk, whole, where it was put.
    SoundHeader parsed;
    const EntryStatus status = parse_sound_header(sound.bytes, 0, [](const Diagnostic&) {}, parsed);
    if (status != EntryStatus::ok || parsed.data_offset != sound.data_offset ||
        parsed.data_length != sound.bytes.size() - sound.data_offset) {
        return {HeadSoundStatus::data_not_found, {}};
    }
    // `packed` is handed on only after the read-back has succeeded, so earlier failures leave it
    // alone.
    const PackResult result = pack_sound(sound.bytes, sound.data_offset, {}, encoder, packed);
    if (result.status != PackStatus::ok) return {HeadSoundStatus::not_packed, result};
    return {};
}

}  // namespace zel
