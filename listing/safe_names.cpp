#include "listing/safe_names.h"

#include <algorithm>
#include <string_view>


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

// What a file name may not hold on some system: '/' and the NUL byte anywhere, and on Windows
// '\\' and <>:"|?* too. '~' is kept out so that only the index of a clash can bring one in.
bool forbidden(char c) {
    constexpr std::string_view characters = "/\\<>:\"|?*~";
    return characters.find(c) != std::string_view::npos;
}

// Windows' reserved device names, which name the device whatever extension follows ("CON",
// "con.snd", "LPT1.x.y"), and trailing spaces before the first '.' too ("NUL .txt").
bool reserved_on_windows(std::string_view name) {
    std::string_view base = name.substr(0, std::min(name.find('.'), name.size()));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    const std::string word = folded(base);
    if (word == "con" || word == "prn" || word == "aux" || word == "nul") return true;
    return word.size() == 4 && (word.starts_with("com") || word.starts_with("lpt")) && word[3] >= '1' &&
           word[3] <= '9';
}

// The name without its dangers, but not yet with ".wav". The rules are those of every system
// the files may be written on, on all of them, so that a bundle extracts to the same names
// everywhere.
std::string safe_stem(std::string_view name) {
    std::string out;
    for (const char c : name) {
        const unsigned byte = static_cast<unsigned char>(c);
        const bool kept = byte >= 0x20 && byte < 0x7F && !forbidden(c);
        out += kept ? c : '_';
    }
    for (std::size_t i = 1; i < out.size(); ++i) {
        if (out[i] == '.' && out[i - 1] == '.') out[i] = '_';  // no ".."
    }
    // No trailing dot ("x." would give "x..wav") nor space, which Windows takes off.
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    if (out.empty()) out = "_";
    // Nothing hidden, and nothing a command line takes for an option ("-rf.wav").
    if (out[0] == '.' || out[0] == '-') out[0] = '_';
    // "CON.SND" -> "CON_.SND": a device name with '_' after it names a file.
    if (reserved_on_windows(out)) out.insert(std::min(out.find('.'), out.size()), "_");
    return out;
}

// The safe name with ".wav", before any clash is known.
std::string safe_name(std::string_view record_name) {
    std::string name = safe_stem(record_name);
    if (!ends_with_wav(name)) name += wav_suffix;
    return name;
}

FoldedName folded_name(const std::string& name) {
    FoldedName key{};
    const std::string text = folded(name);
    std::copy_n(text.begin(), std::min(text.size(), key.size()), key.begin());
    return key;
}

// A record's name, the '_' after a device name, and ".wav".
static_assert(entry_name_size - 3 + 1 + wav_suffix.size() <= std::tuple_size_v<FoldedName>,
              "a folded name holds every name a record can have");

}  // namespace

std::string entry_name(const DirectoryRecord& entry) {
    return std::string(entry.name, std::find(entry.name, entry.name + sizeof entry.name, '\0'));
}

void add_record_name(NameClashes& clashes, std::string_view name) {
    clashes.names.push_back(folded_name(safe_name(name)));
}

void add_record_name(NameClashes& clashes, const DirectoryRecord& entry) {
    add_record_name(clashes, entry_name(entry));
}

void finish_names(NameClashes& clashes) { std::sort(clashes.names.begin(), clashes.names.end()); }

std::string safe_file_name(const NameClashes& clashes, std::string_view record_name,
                           std::uint64_t index) {
    std::string name = safe_name(record_name);
    const auto same = std::equal_range(clashes.names.begin(), clashes.names.end(), folded_name(name));
    if (same.second - same.first < 2) return name;
    const std::size_t stem = name.size() - wav_suffix.size();
    return name.substr(0, stem) + "~" + std::to_string(index) + name.substr(stem);
}

std::string safe_file_name(const NameClashes& clashes, const DirectoryRecord& entry,
                           std::uint64_t index) {
    return safe_file_name(clashes, entry_name(entry), index);
}

}  // namespace zel
