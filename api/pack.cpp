// zelmusic/pack.h over the library's writer.
#include "zelmusic/pack.h"

#include <memory>

#include "api/packing.h"
#include "format/format.h"
#include "io/atomic_file.h"
#include "writer/bundle_writer.h"
#include "writer/pack_sound.h"
#include "writer/pcm_sound.h"

namespace zelmusic {

namespace api {

bool whole_frames(std::uint32_t sample_rate, std::uint32_t channels, std::size_t samples) {
    // The order matters: the channel count is known not to be 0 before it divides. With 2 channels
    // 6 samples pass and 7 do not; 0 samples count as whole frames.
    return sample_rate != 0 && channels != 0 && samples % channels == 0;
}

PackStatus pack_around_head(std::span<const std::uint16_t> samples, std::uint32_t sample_rate,
                            std::uint32_t channels, const zel::SoundHead& head,
                            zel::BlockEncoder& encoder, zel::PackedSound& packed) {
    const zel::HeadSoundResult result =
        zel::encode_around_head(samples, sample_rate, channels, head, encoder, packed);
    // Two statuses are folded into one. The outer one tells how the sound around the head was
    // built, and only not_packed leads on to the inner one, which tells why cutting it into blocks
    // failed.
    switch (result.status) {
        case zel::HeadSoundStatus::ok: return PackStatus::ok;
        case zel::HeadSoundStatus::bad_sample: return PackStatus::bad_sample;
        case zel::HeadSoundStatus::too_long: return PackStatus::too_long;
        case zel::HeadSoundStatus::data_not_found: return PackStatus::mismatch;  // a fault
        case zel::HeadSoundStatus::not_packed: break;
    }
    switch (result.pack.status) {
        case zel::PackStatus::ok: return PackStatus::ok;
        // Too many blocks is reported as too long, since a caller of the public functions can act
        // on the length of a sound but not on its blocks.
        case zel::PackStatus::too_long:
        case zel::PackStatus::too_many_blocks: return PackStatus::too_long;
        case zel::PackStatus::unknown_codec:  // every codec is allowed, and one carries any byte
        case zel::PackStatus::not_carried:
        case zel::PackStatus::mismatch: break;
    }
    return PackStatus::mismatch;
}

}  // namespace api

namespace {

PackResult failed(PackStatus status, std::size_t entry, int error = 0) {
    return {.status = status, .entry = entry, .error = error};
}

PackStatus check_entry(const PackEntry& entry) {
    // Sizes are counted in bytes, and one exactly at the limit passes. An entry with both a bad
    // name and a bad format is reported as bad_name.
    if (entry.name.size() > zel::record_name_bytes ||
        entry.extension.size() > zel::record_extension_bytes) {
        return PackStatus::bad_name;
    }
    if (!api::whole_frames(entry.sample_rate, entry.channels, entry.samples.size())) {
        return PackStatus::bad_format;
    }
    return PackStatus::ok;
}

PackStatus pack_entry(const PackEntry& entry, zel::BlockEncoder& encoder, zel::PackedSound& packed) {
    // A new sound has no earlier head to keep, so it is built around a fresh one.
    return api::pack_around_head(entry.samples, entry.sample_rate, entry.channels, zel::fresh_head(),
                                 encoder, packed);
}

PackResult write_failure(const zel::BundleWriter& writer, std::size_t entry) {
    // Too large is a limit of the format and carries no error number; other failures pass on the
    // writer's.
    return writer.status == zel::BundleWriteStatus::too_large
               ? failed(PackStatus::too_large, entry)
               : failed(PackStatus::write_failed, entry, writer.error);
}

// What can be known of the entries before any is packed.
PackResult check_entries(std::span<const PackEntry> entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Stops at the first entry that fails, so the index reported is the lowest one.
        if (const PackStatus status = check_entry(entries[i]); status != PackStatus::ok) {
            return failed(status, i);
        }
    }
    return {};
}

// Every entry, in order, through `writer`.
PackResult write_entries(std::span<const PackEntry> entries, zel::BundleWriter& writer) {
    // The writer's order is start, then the sounds, then finish. A failed start is reported
    // against entry 0, even when the list is empty.
    if (zel::start_bundle(writer) != zel::BundleWriteStatus::ok) return write_failure(writer, 0);
    // One encoder on the heap serves all the entries, while `packed` is new for each, so no blocks
    // carry over from the sound before.
    auto encoder = std::make_unique<zel::BlockEncoder>();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PackEntry& entry = entries[i];
        zel::PackedSound packed;
        if (const PackStatus status = pack_entry(entry, *encoder, packed); status != PackStatus::ok) {
            return failed(status, i);
        }
        // Asked before adding, so that a refused sound gets a precise status. After add_sound,
        // write_failure tells apart just too_large and write_failed.
        switch (zel::check_sound(writer, entry.name, entry.extension, packed)) {
            case zel::BundleWriteStatus::ok: break;
            case zel::BundleWriteStatus::name_too_long: return failed(PackStatus::bad_name, i);
            case zel::BundleWriteStatus::too_many_blocks: return failed(PackStatus::too_long, i);
            case zel::BundleWriteStatus::too_large: return failed(PackStatus::too_large, i);
            case zel::BundleWriteStatus::write_failed:
            case zel::BundleWriteStatus::payload_mismatch:
            case zel::BundleWriteStatus::misplaced:
            case zel::BundleWriteStatus::no_output: return write_failure(writer, i);
        }
        if (zel::add_sound(writer, entry.name, entry.extension, packed) != zel::BundleWriteStatus::ok) {
            return write_failure(writer, i);
        }
    }
    if (zel::finish_bundle(writer) != zel::BundleWriteStatus::ok) {
        // The index one past the last entry says that the failure belongs to the bundle as a
        // whole.
        return write_failure(writer, entries.size());
    }
    return {};
}

}  // namespace

std::vector<std::uint16_t> samples_from_16bit(std::span<const std::int16_t> samples) {
    std::vector<std::uint16_t> out(samples.size());
    // Brings 16-bit samples to the 12-bit values that packing takes. The output has the same
    // length and order, so channels stay interleaved.
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = zel::sample_of_16bit(samples[i]);
    return out;
}

PackResult pack_bundle(std::span<const PackEntry> entries, std::vector<std::uint8_t>& bundle) {
    bundle.clear();
    // `bundle` is cleared before the checks, so a refused list leaves it empty and not with its
    // old content.
    PackResult result = check_entries(entries);
    if (result.status != PackStatus::ok) return result;
    zel::BundleWriter writer;
    writer.memory = &bundle;
    result = write_entries(entries, writer);
    // The writer fills the caller's vector directly, so an entry failing midway would leave the
    // start of a bundle there.
    if (result.status != PackStatus::ok) bundle.clear();
    return result;
}

PackResult pack_bundle_file(std::span<const PackEntry> entries, const std::string& path,
                            bool replace) {
    // Checked before the file is created, so a bad name or format touches nothing on disk. Bad
    // samples come to light later, while packing.
    if (const PackResult checked = check_entries(entries); checked.status != PackStatus::ok) {
        return checked;
    }
    zel::AtomicFile file;
    if (const int error = zel::create_atomic(file, path); error != 0) {
        return failed(PackStatus::write_failed, 0, error);
    }
    zel::BundleWriter writer;
    writer.file = &file;
    const PackResult result = write_entries(entries, writer);
    if (result.status != PackStatus::ok) return result;  // the file is discarded
    // The commit comes after finish_bundle has succeeded, so `path` never receives a partly
    // written bundle. `replace` matters at this step alone.
    if (const int error = zel::commit_atomic(file, replace); error != 0) {
        return failed(PackStatus::write_failed, entries.size(), error);
    }
    return result;
}

}  // namespace zelmusic
