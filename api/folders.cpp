// zelmusic/folders.h: folders of sound files, their names matched to the records by the names
// extraction gives the records' files, and a source's sound compared with an entry's.
#include "zelmusic/folders.h"

#include <algorithm>
#include <map>

#include "format/format.h"
#include "io/file_descriptor.h"
#include "writer/pcm_sound.h"
#include "zelmusic/names.h"

namespace zelmusic {

namespace {

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

bool ends_in(std::string_view name, std::string_view ending) {
    return name.size() > ending.size() && ascii_lower(name.substr(name.size() - ending.size())) == ending;
}

// A file name without its extension: all before its last '.'; "" when it has none.
std::string_view stem_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(0, dot);
}

}  // namespace

int read_folder(const std::string& path, std::vector<FolderEntry>& entries) {
    entries.clear();
    std::vector<zel::FolderName> names;
    if (const int error = zel::read_folder_names(path.c_str(), names); error != 0) return error;
    for (zel::FolderName& found : names) entries.push_back({std::move(found.name), found.folder});
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return 0;
}

FolderFiles folder_files(std::span<const FolderEntry> entries) {
    FolderFiles files;
    for (const FolderEntry& entry : entries) {
        if (entry.folder || entry.name.empty() || entry.name.front() == '.') continue;
        (ends_in(entry.name, ".json") ? files.manifests : files.sounds).push_back(entry.name);
    }
    return files;
}

std::vector<FileMatch> match_files_to_records(std::span<const std::string> files,
                                              std::span<const std::string> record_names) {
    // Every stem that extraction's names give, to its record: the numbered ones and those after
    // the records. The two never meet: a numbered stem has no '.', a record's name always has.
    std::map<std::string, std::size_t> record_of;
    const std::vector<std::string> safe = safe_file_names(record_names);
    for (std::size_t i = 0; i < record_names.size(); ++i) {
        record_of.emplace(ascii_lower(stem_of(extracted_file_name(static_cast<int>(i)))), i);
        record_of.emplace(ascii_lower(stem_of(safe[i])), i);
    }
    std::vector<FileMatch> matches;
    std::map<std::size_t, std::size_t> first_file;  // record -> the first file naming it
    for (std::size_t k = 0; k < files.size(); ++k) {
        FileMatch match;
        const std::string_view stem = stem_of(files[k]);
        const auto found = stem.empty() ? record_of.end() : record_of.find(ascii_lower(stem));
        if (found == record_of.end()) {
            match.status = FileMatchStatus::no_record;
        } else {
            match.record = found->second;
            const auto [earlier, first] = first_file.emplace(match.record, k);
            if (!first) {
                match.status = FileMatchStatus::record_taken;
                match.other = earlier->second;
            }
        }
        matches.push_back(match);
    }
    return matches;
}

SoundComparison compare_with_entry(Bundle& bundle, int index, const SoundSource& source) {
    Samples entry;
    if (read_samples(bundle, index, entry).status != EntryStatus::ok || entry.bits_per_sample != 12 ||
        entry.channels == 0) {
        return SoundComparison::entry_unreadable;
    }
    SoundForm form;
    if (!source.open || !source.open(form)) return SoundComparison::source_failed;
    const auto finish = [&source](SoundComparison said) {
        const bool ended = !source.end || source.end();
        return ended || said != SoundComparison::same ? said : SoundComparison::source_failed;
    };
    const std::uint64_t entry_frames = entry.samples.size() / entry.channels;
    const std::uint64_t frames_apart =
        form.frames > entry_frames ? form.frames - entry_frames : entry_frames - form.frames;
    if (form.sample_rate != entry.sample_rate || form.channels != entry.channels || frames_apart > 1) {
        return finish(SoundComparison::differs);
    }
    const std::size_t channels = entry.channels;
    const auto silent = [](std::uint16_t sample) { return sample == zel::packed_silence; };
    std::vector<double> piece(std::size_t{4096} * channels);
    std::uint64_t done = 0;  // frames of the source compared
    while (done < form.frames) {
        const std::uint64_t want = std::min<std::uint64_t>(4096, form.frames - done);
        const std::int64_t got = source.read(std::span<double>(piece.data(), static_cast<std::size_t>(want) * channels));
        if (got < 0) return finish(SoundComparison::source_failed);
        if (got == 0) break;
        const std::uint64_t frames = std::min(static_cast<std::uint64_t>(got), want);
        for (std::size_t i = 0; i < frames * channels; ++i) {
            const std::uint16_t given = zel::sample_of_unit(piece[i]);
            const std::uint64_t at = done * channels + i;
            const bool same = at < entry.samples.size() ? given == zel::sample_of_16bit(entry.samples[at]) : silent(given);
            if (!same) return finish(SoundComparison::differs);
        }
        done += frames;
    }
    // A frame more in the entry must be silence too, but for a file in the extractor's layout
    // (exact samples), whose whole frames end before the sound's last part frame.
    for (std::uint64_t at = done * channels; at < entry.samples.size(); ++at) {
        if (done + 1 < entry_frames || (!form.exact_samples && !silent(zel::sample_of_16bit(entry.samples[at])))) {
            return finish(SoundComparison::differs);
        }
    }
    return finish(SoundComparison::same);
}

}  // namespace zelmusic
