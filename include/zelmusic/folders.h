// Folders of sound files as pack and replace take them: what a folder holds, which record each
// file names by the name extraction gives that record's file, and whether a file's sound is the
// one an entry holds already (so that an unedited file leaves its entry as it is).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zelmusic/bundle.h"
#include "zelmusic/export.h"
#include "zelmusic/sound_source.h"

namespace zelmusic {

// One name in a folder.
struct FolderEntry {
    std::string name;
    bool folder = false;  // a folder itself (links followed)
};

// The names in the folder `path`, "." and ".." left out, sorted by their bytes. 0, or the errno
// of what failed (ENOTDIR for what is no folder).
ZELMUSIC_EXPORT int read_folder(const std::string& path, std::vector<FolderEntry>& entries);

// What a folder holds for pack and replace, in the order of `entries`: its manifests (names
// ending in ".json", in any case, as extract --manifest writes one) and its sounds (every other
// file). Subfolders and hidden files (a name starting with '.') are left out.
struct FolderFiles {
    std::vector<std::string> sounds;
    std::vector<std::string> manifests;
};

ZELMUSIC_EXPORT FolderFiles folder_files(std::span<const FolderEntry> entries);

enum class FileMatchStatus : std::uint8_t {
    ok = 0,
    no_record = 1,     // its name is that of no record's file
    record_taken = 2,  // an earlier file of `files` names the same record
};

struct FileMatch {
    FileMatchStatus status = FileMatchStatus::ok;
    std::size_t record = 0;  // ok and record_taken: the record it names
    std::size_t other = 0;   // record_taken: the place in `files` of the first file naming it
};

// For each of `files` (file names), the record whose file extraction names so, whatever the
// extension: "zelmusic003.flac" names record 3 (the numbered names, extracted_file_name), and
// "DEMO0003.SND.aiff" the record whose safe name (safe_file_names) is "DEMO0003.SND.wav", a clash
// mark "~N" included. `record_names` is Record::name of every record, in directory order. Names
// are compared ignoring ASCII case, in which extraction's names all differ.
ZELMUSIC_EXPORT std::vector<FileMatch> match_files_to_records(std::span<const std::string> files,
                                                              std::span<const std::string> record_names);

enum class SoundComparison : std::uint8_t {
    same = 0,              // the source gives the entry's very samples, at its rate and channels
    differs = 1,           // in form, length or a sample
    source_failed = 2,     // the source could not be opened or read (the source knows why)
    entry_unreadable = 3,  // the entry gives no 12-bit samples to compare with (it does not
                           // extract, or its sound has another depth)
};

// Whether `source`, rounded to 12 bits as packing rounds it, holds the samples of entry `index`:
// the same rate and channels, and the same samples frame for frame, a last frame of silence on
// either side aside (the pad that the extractor's layout can give a mono sound), or any last
// frame of the entry past a source of exact samples (a sound of part of a frame more than its
// WAV file's whole frames hold). The source is opened, read whole and ended.
ZELMUSIC_EXPORT SoundComparison compare_with_entry(Bundle& bundle, int index, const SoundSource& source);

}  // namespace zelmusic
