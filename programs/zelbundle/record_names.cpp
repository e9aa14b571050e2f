/*
 * Wraps the library's rules for record names so that each outcome becomes a sentence for the user.
 * Names from files bring back notes, which do not stop the run, while names and selectors typed on
 * the command line bring back false and one error text. Nothing is printed here: the callers
 * report the texts, and add their own checks for an entry named twice.
 */
#include "programs/zelbundle/record_names.h"

#include <algorithm>

#include <zelmusic/files.h>

#include "frontend/console_text.h"

namespace zel {

using zelmusic::record_extension_bytes;
using zelmusic::record_name_bytes;

// Notes are appended to what the caller's list holds, and one file can bring several.
RecordName record_name_for_file(const std::string& path, std::vector<std::string>& notes) {
    const zelmusic::FileRecordName found = zelmusic::record_name_for_file(path);
    // The base of the reverse search is the position just after the last separator: for
    // "snd/a.wav" that is offset 4, "a.wav". Without a separator it is the start, and the whole
    // path is shown.
    const auto base = std::find_if(path.rbegin(), path.rend(), zelmusic::is_path_separator).base();
    const std::string shown = printable_name(std::string_view(path).substr(static_cast<std::size_t>(base - path.begin())));
    if (!found.clash_mark.empty()) {
        notes.push_back(text_of("\"%s\": the %s before .wav is taken as the mark that extract "
                                "--names gives names that clash, and left out; only pack "
                                "--manifest brings back a record's name exactly",
                                shown.c_str(), printable(found.clash_mark).c_str()));
    }
    if (found.numbered) {
        notes.push_back(text_of("\"%s\" is stored as \"%s\": the name extract gives by index is "
                                "longer than a record's %zu bytes, so its number is kept",
                                shown.c_str(), printable(record_label(found.record)).c_str(),
                                record_name_bytes));
    }
    if (found.cut) {
        notes.push_back(text_of("\"%s\" is stored as \"%s\" (up to %zu bytes of name, %zu of "
                                "extension)",
                                shown.c_str(), printable(record_label(found.record)).c_str(),
                                record_name_bytes, record_extension_bytes));
    }
    return found.record;
}

// A name that is too long leaves the switch for the message below it; `error` is written only on
// failure.
bool parse_record_name(const std::string& text, RecordName& name, std::string& error) {
    switch (zelmusic::parse_record_name(text, name)) {
        case zelmusic::RecordNameStatus::ok: return true;
        case zelmusic::RecordNameStatus::empty: error = "a record needs a name"; return false;
        case zelmusic::RecordNameStatus::too_long: break;
    }
    error = text_of("\"%s\" does not fit a directory record, which holds up to %zu bytes of "
                    "name and %zu of extension",
                    printable_name(text).c_str(), record_name_bytes, record_extension_bytes);
    return false;
}

bool parse_rename(const std::string& text, std::string& selector, RecordName& name,
                  std::string& error) {
    // The first '=' splits, so "3=a=b.wav" gives entry "3" the name "a=b.wav". An ENTRY containing
    // '=' has to be given by index instead.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        error = text_of("--rename %s: give the entry and its new name as ENTRY=NAME.EXT",
                        printable_name(text).c_str());
        return false;
    }
    selector = text.substr(0, equals);
    if (!parse_record_name(text.substr(equals + 1), name, error)) {
        // Puts the whole option in front of the reason, since several --rename may stand on one
        // command line.
        error = "--rename " + printable_name(text) + ": " + error;
        return false;
    }
    return true;
}

// `index` is set only when exactly one record matches; on false it keeps its old value and must
// not be used.
bool find_record(const std::string& selector, std::span<const std::string> names,
                 const std::string& where, std::size_t& index, std::string& error) {
    const std::string shown = printable_name(selector);
    const zelmusic::FoundRecord found = zelmusic::find_record(selector, names);
    switch (found.status) {
        case zelmusic::FindStatus::ok: index = found.index; return true;
        case zelmusic::FindStatus::index_past_end:
            error = text_of("no entry %s in %s: its directory has %zu records", shown.c_str(),
                            where.c_str(), names.size());
            return false;
        case zelmusic::FindStatus::no_name:
            error = text_of("no entry named \"%s\" in %s", shown.c_str(), where.c_str());
            if (const std::string near = zelmusic::suggested_record_name(selector, names); !near.empty()) {
                error += " (did you mean \"" + printable(near) + "\"?)";
            }
            return false;
        case zelmusic::FindStatus::several: break;
    }
    std::string indices;
    // Lists at most eight indices to keep the message to one line: ten matches show eight of them
    // and then "...".
    for (std::size_t i = 0; i < found.matches.size() && i < 8; ++i) {
        indices += (i > 0 ? ", " : "") + std::to_string(found.matches[i]);
    }
    if (found.matches.size() > 8) indices += ", ...";
    error = text_of("\"%s\" names %zu records in %s (%s); give the index of the one meant",
                    shown.c_str(), found.matches.size(), where.c_str(), indices.c_str());
    return false;
}

}  // namespace zel
