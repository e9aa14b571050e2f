#include "programs/zelbundle/sound_encoding.h"

#include <sys/stat.h>

#include <algorithm>

#include "programs/zelbundle/text.h"

namespace zel {

bool encode_input(SoundInput& input, const SoundHead& head, BlockEncoder& encoder,
                  PackedSound& packed, std::uint64_t& samples, std::string& error) {
    std::vector<std::uint16_t> values;
    if (!read_sound_samples(input, values, error)) return false;
    samples = values.size();
    const HeadSoundResult result =
        encode_around_head(values, input.sample_rate, input.channels, head, encoder, packed);
    switch (result.status) {
        case HeadSoundStatus::ok: return true;
        case HeadSoundStatus::bad_sample:  // every value read is at most 4095
        case HeadSoundStatus::too_long:
            error = input.shown + " cannot be packed: its sound does not fit one entry";
            return false;
        case HeadSoundStatus::data_not_found:
            error = input.shown + " cannot be packed: the chunks of the sound it goes into do not "
                                  "lead the extractor to its DATA chunk";
            return false;
        case HeadSoundStatus::not_packed: break;
    }
    error = input.shown + " cannot be packed: " + pack_result_text(result.pack) +
            (result.pack.status == PackStatus::too_many_blocks ? "; cut it shorter, or lower its rate" : "");
    return false;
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
