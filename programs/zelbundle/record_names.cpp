#include "programs/zelbundle/record_names.h"

#include <charconv>
#include <string_view>

#include "format/format.h"
#include "frontend/console_text.h"

namespace zel {

namespace {

constexpr std::string_view wav_suffix = ".wav";

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

RecordName split_at_last_dot(std::string_view text) {
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) return {std::string(text), {}};
    return {std::string(text.substr(0, dot)), std::string(text.substr(dot + 1))};
}

// The length of a "~N" that ends `stem`, or 0.
std::size_t clash_mark(std::string_view stem) {
    const std::size_t tilde = stem.rfind('~');
    if (tilde == std::string_view::npos || !all_digits(stem.substr(tilde + 1))) return 0;
    return stem.size() - tilde;
}

}  // namespace

std::string record_label(const RecordName& name) { return name.name + "." + name.extension; }

RecordName record_name_for_file(const std::string& path, std::vector<std::string>& notes) {
    const std::size_t slash = path.rfind('/');
    const std::string_view base =
        std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string shown = printable(base);
    RecordName record;
    const bool wav = base.size() > wav_suffix.size() &&
                     same_ignoring_case(base.substr(base.size() - wav_suffix.size()), wav_suffix);
    if (wav) {
        std::string_view stem = base.substr(0, base.size() - wav_suffix.size());
        if (const std::size_t mark = clash_mark(stem); mark != 0 && mark < stem.size()) {
            notes.push_back(text_of("\"%s\": the %s before .wav is taken as the mark that extract "
                                    "--names gives names that clash, and left out; only pack "
                                    "--manifest brings back a record's name exactly",
                                    shown.c_str(), printable(stem.substr(stem.size() - mark)).c_str()));
            stem.remove_suffix(mark);
        }
        if (stem.find('.') != std::string_view::npos) {
            record = split_at_last_dot(stem);
        } else {
            record = {std::string(stem), std::string(base.substr(base.size() - wav_suffix.size() + 1))};
        }
    } else {
        record = split_at_last_dot(base);
    }
    const RecordName whole = record;
    record.name = record.name.substr(0, record_name_bytes);
    record.extension = record.extension.substr(0, record_extension_bytes);
    if (record.name.size() < whole.name.size() || record.extension.size() < whole.extension.size()) {
        notes.push_back(text_of("\"%s\" is stored as \"%s\" (up to %zu bytes of name, %zu of "
                                "extension)",
                                shown.c_str(), printable(record_label(record)).c_str(),
                                record_name_bytes, record_extension_bytes));
    }
    return record;
}

bool parse_record_name(const std::string& text, RecordName& name, std::string& error) {
    name = split_at_last_dot(text);
    if (name.name.empty() && name.extension.empty()) {
        error = "a record needs a name";
        return false;
    }
    if (name.name.size() > record_name_bytes || name.extension.size() > record_extension_bytes) {
        error = text_of("\"%s\" does not fit a directory record, which holds up to %zu bytes of "
                        "name and %zu of extension",
                        printable(text).c_str(), record_name_bytes, record_extension_bytes);
        return false;
    }
    return true;
}

bool parse_rename(const std::string& text, std::string& selector, RecordName& name,
                  std::string& error) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        error = text_of("--rename %s: give the entry and its new name as ENTRY=NAME.EXT",
                        printable(text).c_str());
        return false;
    }
    selector = text.substr(0, equals);
    if (!parse_record_name(text.substr(equals + 1), name, error)) {
        error = "--rename " + printable(text) + ": " + error;
        return false;
    }
    return true;
}

bool find_record(const std::string& selector, std::span<const std::string> names,
                 const std::string& where, std::size_t& index, std::string& error) {
    const std::string shown = printable(selector);
    if (all_digits(selector)) {
        std::size_t value = 0;
        const auto result = std::from_chars(selector.data(), selector.data() + selector.size(), value);
        if (result.ec != std::errc{} || value >= names.size()) {
            error = text_of("no entry %s in %s: its directory has %zu records", shown.c_str(),
                            where.c_str(), names.size());
            return false;
        }
        index = value;
        return true;
    }
    std::vector<std::size_t> found;
    for (int pass = 0; pass < 2 && found.empty(); ++pass) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (pass == 0 ? names[i] == selector : same_ignoring_case(names[i], selector)) {
                found.push_back(i);
            }
        }
    }
    if (found.empty()) {
        error = text_of("no entry named \"%s\" in %s", shown.c_str(), where.c_str());
        return false;
    }
    if (found.size() > 1) {
        std::string indices;
        for (std::size_t i = 0; i < found.size() && i < 8; ++i) {
            indices += (i > 0 ? ", " : "") + std::to_string(found[i]);
        }
        if (found.size() > 8) indices += ", ...";
        error = text_of("\"%s\" names %zu records in %s (%s); give the index of the one meant",
                        shown.c_str(), found.size(), where.c_str(), indices.c_str());
        return false;
    }
    index = found[0];
    return true;
}

}  // namespace zel
