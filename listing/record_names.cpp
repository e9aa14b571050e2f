/*
 * Ties what a user types, a path, an index, a range or a name, to the records of a directory. A
 * path is reduced to its last component and split into name and extension, which are then fitted
 * to the sizes a record holds. Selectors made of digits are taken as indexes and the rest are
 * compared as names, first exactly and then without regard to ASCII case. UINT64_MAX stands for an
 * index too large to represent throughout, so that a bounds check rejects it.
 */
#include "listing/record_names.h"

#include <algorithm>
#include <charconv>

#include "format/format.h"
#include "format/wav_format.h"
#include "listing/text.h"
#include "io/file_descriptor.h"

namespace zel {

namespace {

constexpr std::string_view wav_suffix = ".wav";

// Folds ASCII letters alone and takes no account of the locale; other bytes are compared as they
// are.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The dot itself is dropped: "a.b.c" gives "a.b" and "c", ".snd" gives an empty name, and "x."
// gives the same pair as "x".
RecordName split_at_last_dot(std::string_view text) {
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) return {std::string(text), {}};
    return {std::string(text.substr(0, dot)), std::string(text.substr(dot + 1))};
}

// The length of a "~N" that ends `stem`, or 0.
std::size_t clash_mark(std::string_view stem) {
    // The length counts the '~', so "boss~12" gives 3. A '~' with nothing after it is no mark, as
    // all_digits refuses empty text.
    const std::size_t tilde = stem.rfind('~');
    if (tilde == std::string_view::npos || !all_digits(stem.substr(tilde + 1))) return 0;
    return stem.size() - tilde;
}

// An index as written, or a value past every index when it is too large for one.
std::uint64_t index_value(std::string_view digits) {
    // On overflow from_chars leaves `value` as it was, at 0, which would pass for a real index;
    // hence the test of `ec`.
    std::uint64_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return result.ec == std::errc{} ? value : UINT64_MAX;
}

// Where `text` is cut to at most `room` bytes: at `room`, or before a UTF-8 character that the
// cut would split ("boss th\xC3\xA9me" keeps "boss th"). Bytes that are no UTF-8 are cut anywhere.
std::size_t character_boundary(std::string_view text, std::size_t room) {
    if (text.size() <= room) return text.size();
    // A UTF-8 character has at most four bytes, so one that crosses the cut must begin among the
    // last four bytes before it. With room 8, "boss th\xC3\xA9me" has its two-byte character at 7,
    // which ends at 9, so the cut moves back to 7.
    for (std::size_t start = room; start > 0 && room - start < 4; --start) {
        char32_t code_point = 0;
        const std::size_t size = utf8_character(text, start - 1, code_point);
        if (size > 1) return start - 1 + size > room ? start - 1 : room;
        if (size == 1) return room;
    }
    return room;
}

constexpr std::size_t numbered_file_stem_size() { return std::string_view(numbered_file_stem).size(); }

}  // namespace

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

std::string record_label(const RecordName& name) { return name.name + "." + name.extension; }

bool numbered_file_index(std::string_view path, std::uint64_t& index) {
    constexpr std::string_view stem = numbered_file_stem;
    const std::size_t slash = path.rfind('/');
    const std::string_view base = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    if (base.size() <= stem.size() || !same_ignoring_case(base.substr(0, stem.size()), stem)) return false;
    const std::string_view rest = base.substr(stem.size());
    // Without a '.', find returns npos and min lets the digits run to the end of the name.
    const std::string_view digits = rest.substr(0, std::min(rest.find('.'), rest.size()));
    // At least three digits are needed: "zelmusic03.wav" is not taken for a numbered name.
    if (digits.size() < 3 || !all_digits(digits)) return false;
    index = index_value(digits);
    return index != UINT64_MAX;
}

FileRecordName record_name_for_file(std::string_view path) {
    const std::size_t slash = path.find_last_of(path_separators);
    const std::string_view base = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    FileRecordName out;
    RecordName& record = out.record;
    // The size must exceed the suffix, so a file named just ".wav" goes to the plain split and
    // gets an empty name with the extension "wav".
    const bool wav = base.size() > wav_suffix.size() &&
                     same_ignoring_case(base.substr(base.size() - wav_suffix.size()), wav_suffix);
    if (wav) {
        std::string_view stem = base.substr(0, base.size() - wav_suffix.size());
        // A stem that is nothing but a mark is kept, since dropping it would leave no name:
        // "~3.wav" gives "~3" + "wav".
        if (const std::size_t mark = clash_mark(stem); mark != 0 && mark < stem.size()) {
            out.clash_mark = stem.substr(stem.size() - mark);
            stem.remove_suffix(mark);
        }
        if (stem.find('.') != std::string_view::npos) {
            record = split_at_last_dot(stem);
        } else {
            // The extension is copied from the file name, so "intro.WAV" keeps its capitals.
            record = {std::string(stem), std::string(base.substr(base.size() - wav_suffix.size() + 1))};
        }
    } else {
        record = split_at_last_dot(base);
    }
    // extract's numbered names are longer than a record's: the number is what tells them apart,
    // so the stem gives way to it ("zelmusic003.wav" gives zelmu003 + wav).
    const std::size_t digits = record.name.size() - numbered_file_stem_size();
    // The subtraction above wraps to a huge value when the name is shorter than the stem, and
    // `digits < record_name_bytes` then fails. That test also keeps the first substr length from
    // wrapping and leaves room for at least one letter of the stem.
    if (std::uint64_t index = 0; out.clash_mark.empty() && numbered_file_index(base, index) &&
                                 record.name.size() > record_name_bytes && digits < record_name_bytes &&
                                 record.extension.size() <= record_extension_bytes) {
        record.name = record.name.substr(0, record_name_bytes - digits) + record.name.substr(record.name.size() - digits);
        out.numbered = true;
        return out;
    }
    // Has to be worked out before the two resizes, after which both parts fit.
    out.cut = record.name.size() > record_name_bytes || record.extension.size() > record_extension_bytes;
    record.name.resize(character_boundary(record.name, record_name_bytes));
    record.extension.resize(character_boundary(record.extension, record_extension_bytes));
    return out;
}

RecordNameProblem parse_record_name(std::string_view text, RecordName& name) {
    name = split_at_last_dot(text);
    // Both "" and "." end here. A name or an extension alone is enough, and `name` is filled in
    // whatever the result.
    if (name.name.empty() && name.extension.empty()) return RecordNameProblem::empty;
    if (name.name.size() > record_name_bytes || name.extension.size() > record_extension_bytes) {
        return RecordNameProblem::too_long;
    }
    return RecordNameProblem::none;
}

FoundRecord find_record(std::string_view selector, std::span<const std::string> names) {
    FoundRecord found;
    // A selector of digits is never tried as a name, even when its index is past the end.
    if (all_digits(selector)) {
        const std::uint64_t value = index_value(selector);
        if (value >= names.size()) {
            found.problem = FindProblem::index_past_end;
        } else {
            found.index = static_cast<std::size_t>(value);
        }
        return found;
    }
    // The second pass runs only if the first found nothing, so an exact name wins over its case
    // variants. Among "A.SND" and "a.snd", the selector "a.snd" picks index 1, while "A.snd"
    // matches both and gives `several`.
    for (int pass = 0; pass < 2 && found.matches.empty(); ++pass) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (pass == 0 ? names[i] == selector : same_ignoring_case(names[i], selector)) {
                found.matches.push_back(i);
            }
        }
    }
    if (found.matches.empty()) {
        found.problem = FindProblem::no_name;
    } else if (found.matches.size() > 1) {
        found.problem = FindProblem::several;
    } else {
        found.index = found.matches[0];
    }
    return found;
}

std::string suggested_record_name(std::string_view selector, std::span<const std::string> names) {
    const FileRecordName file = record_name_for_file(selector);
    const std::string label = record_label(file.record);
    // A label equal to the selector would only repeat a name that is already known to pick no
    // record.
    if (label != selector) {
        for (const std::string& name : names) {
            if (same_ignoring_case(name, label)) return name;
        }
    }
    if (std::uint64_t index = 0; numbered_file_index(selector, index) && index < names.size()) {
        return std::to_string(index);
    }
    return closest_word(selector, names);
}

EntrySelector parse_entry_selector(std::string_view operand) {
    EntrySelector selector;
    // Splits at the first '-'. "7" has none, so `last` repeats `first` and the range is 7 to 7.
    // "3-" and "1-2-3" leave a part that is not all digits, so the whole operand is kept as a
    // name.
    const std::size_t dash = operand.find('-');
    const std::string_view first = operand.substr(0, dash);
    const std::string_view last = dash == std::string_view::npos ? first : operand.substr(dash + 1);
    selector.is_range = all_digits(first) && all_digits(last);
    if (!selector.is_range) {
        selector.name = operand;
        return selector;
    }
    // The order of the ends is not checked here: "9-3" comes back with `first` above `last`.
    selector.first = index_value(first);
    selector.last = index_value(last);
    return selector;
}

// Looks at one record at a time, so the caller has to settle `exact` over the whole directory
// beforehand to get the same preference as the two passes of find_record.
bool name_picks(std::string_view selector, bool exact, std::string_view name) {
    return exact ? name == selector : same_ignoring_case(name, selector);
}

}  // namespace zel
