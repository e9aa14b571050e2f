/*
 * Turns the names of a bundle's entries into file names that can be written side by side in one
 * directory. A first pass cleans each name, gives it a .wav ending and counts it with case folded;
 * a second pass, which needs the finished counts, tells clashing names apart by their index. The
 * result has one name per entry, in directory order.
 */
#include "programs/zelbundle/safe_names.h"

#include <map>
#include <string_view>

#include "programs/zelbundle/entries.h"

namespace zel {

namespace {

constexpr std::string_view wav_suffix = ".wav";

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = fold(c);
    return out;
}

bool ends_with_wav(std::string_view name) {
    return name.size() > wav_suffix.size() &&
           folded(name.substr(name.size() - wav_suffix.size())) == wav_suffix;
}

// The name without its dangers, but not yet with ".wav".
std::string safe_stem(std::string_view name) {
    std::string out;
    for (const char c : name) {
        const unsigned byte = static_cast<unsigned char>(c);
        // '~' is kept out so that only the index of a clash can bring one in.
        const bool kept = byte >= 0x20 && byte < 0x7F && c != '/' && c != '\\' && c != '~';
        out += kept ? c : '_';
    }
    // Works left to right on the text as already changed: "..." becomes "._.", then loses its last
    // dot and ends as "__".
    for (std::size_t i = 1; i < out.size(); ++i) {
        if (out[i] == '.' && out[i - 1] == '.') out[i] = '_';  // no ".."
    }
    while (!out.empty() && out.back() == '.') out.pop_back();  // else "x." would give "x..wav"
    if (out.empty()) out = "_";
    if (out[0] == '.') out[0] = '_';  // nothing hidden
    return out;
}

}  // namespace

std::vector<std::string> safe_file_names(const std::vector<BundleEntry>& directory) {
    std::vector<std::string> names;
    names.reserve(directory.size());
    std::map<std::string, std::size_t> uses;
    for (const BundleEntry& entry : directory) {
        std::string name = safe_stem(entry_name(entry));
        if (!ends_with_wav(name)) name += wav_suffix;
        ++uses[folded(name)];
        names.push_back(std::move(name));
    }
    for (std::size_t index = 0; index < names.size(); ++index) {
        std::string& name = names[index];
        // Every name of a clash gets its index, the first included: "Door" and "door.WAV" both
        // count as "door.wav" and become "Door~0.wav" and "door~1.WAV".
        if (uses[folded(name)] < 2) continue;
        const std::size_t stem = name.size() - wav_suffix.size();
        name = name.substr(0, stem) + "~" + std::to_string(index) + name.substr(stem);
    }
    return names;
}

}  // namespace zel
