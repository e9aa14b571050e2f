// zelmusic/names.h over the library's naming rules.
#include "zelmusic/names.h"

#include <string_view>

#include "api/bundle_state.h"
#include "listing/entries.h"
#include "listing/record_names.h"
#include "listing/safe_names.h"
#include "output/wav.h"

namespace zelmusic {

// Offers the library's naming rules through the public types, largely by converting arguments and
// results around a call of the zel function. Naming the files of a bundle takes more: its
// directory is read once to gather the record names and again to hand out a file name for each
// record, since a name can depend on the others. The assertions tie the public limits to the
// internal ones, so that changing one alone does not compile.
static_assert(max_whole_directory_records == zel::max_whole_directory_records);
static_assert(record_name_bytes == zel::record_name_bytes &&
              record_extension_bytes == zel::record_extension_bytes);

namespace {

zel::RecordName internal(const RecordName& name) { return {name.name, name.extension}; }
RecordName public_name(const zel::RecordName& name) { return {name.name, name.extension}; }

// Every record of `bundle` in order to `visit(index, record)`; false when the directory could
// not be read.
template <typename Visit>
bool each_record(Bundle& bundle, Visit visit) {
    zel::RecordBatch batch;
    for (std::uint64_t index = 0; index < bundle.directory.records; ++index) {
        const zel::DirectoryRecord* record = zel::batch_record(bundle.stream, bundle.directory, batch, index);
        if (record == nullptr) return false;
        // A visitor that stops early still gives true, because false is kept for a record that
        // could not be read. A caller that needs to know about the stop has to note it itself, as
        // visit_file_names does.
        if (!visit(index, *record)) return true;
    }
    return true;
}

}  // namespace

std::vector<std::string> safe_file_names(std::span<const std::string> record_names) {
    // The order matters: all names are added, finish_names closes the collection, and only then
    // are safe names asked for. The result has one name for each input, in the same order.
    zel::NameClashes clashes;
    clashes.names.reserve(record_names.size());
    for (const std::string& name : record_names) zel::add_record_name(clashes, name);
    zel::finish_names(clashes);
    std::vector<std::string> names;
    names.reserve(record_names.size());
    for (std::size_t i = 0; i < record_names.size(); ++i) {
        names.push_back(zel::safe_file_name(clashes, record_names[i], i));
    }
    return names;
}

NamesStatus visit_file_names(Bundle& bundle, FileNaming naming,
                             const std::function<bool(std::uint64_t, const std::string&)>& visit) {
    zel::NameClashes clashes;
    const bool named = naming == FileNaming::after_records;
    if (named) {
        // Names after records need the whole directory's names in memory, hence the limit. Names
        // by number come from the index alone, so they skip this pass and are not held to the
        // limit.
        if (bundle.directory.records > max_whole_directory_records) return NamesStatus::too_many_records;
        clashes.names.reserve(static_cast<std::size_t>(bundle.directory.records));
        const bool read = each_record(bundle, [&clashes](std::uint64_t, const zel::DirectoryRecord& record) {
            zel::add_record_name(clashes, record);
            return true;
        });
        if (!read) return NamesStatus::unreadable;
        zel::finish_names(clashes);
    }
    bool stopped = false;
    const bool read = each_record(bundle, [&](std::uint64_t index, const zel::DirectoryRecord& record) {
        const std::string name = named ? zel::safe_file_name(clashes, record, index)
                                       : zel::output_file_name(static_cast<int>(index));
        stopped = !visit(index, name);
        return !stopped;
    });
    // The directory can fail after some names have already been visited, so unreadable does not
    // mean that visit was never called.
    if (!read) return NamesStatus::unreadable;
    return stopped ? NamesStatus::stopped : NamesStatus::ok;
}

NamesStatus file_names(Bundle& bundle, FileNaming naming, std::vector<std::string>& names) {
    names.clear();
    const NamesStatus status = visit_file_names(bundle, naming, [&names](std::uint64_t, const std::string& name) {
        names.push_back(name);
        return true;
    });
    // The caller gets all the names or none: those gathered before a failure are dropped.
    if (status != NamesStatus::ok) names.clear();
    return status;
}

std::string record_label(const RecordName& name) { return zel::record_label(internal(name)); }

FileRecordName record_name_for_file(std::string_view path) {
    const zel::FileRecordName found = zel::record_name_for_file(path);
    return {public_name(found.record), found.clash_mark, found.cut, found.numbered};
}

RecordNameStatus parse_record_name(std::string_view text, RecordName& name) {
    zel::RecordName parsed;
    const zel::RecordNameProblem problem = zel::parse_record_name(text, parsed);
    // name is overwritten whatever the outcome, so callers must go by the status.
    name = public_name(parsed);
    switch (problem) {
        case zel::RecordNameProblem::none: return RecordNameStatus::ok;
        case zel::RecordNameProblem::empty: return RecordNameStatus::empty;
        case zel::RecordNameProblem::too_long: return RecordNameStatus::too_long;
    }
    // Reached only by a value that the cases above do not name; it is then reported as a problem
    // and not taken for ok.
    return RecordNameStatus::too_long;
}

FoundRecord find_record(std::string_view selector, std::span<const std::string> names) {
    zel::FoundRecord found = zel::find_record(selector, names);
    FoundRecord out;
    out.index = found.index;
    // found is a local object, so its matches can be moved out. They and the index are passed on
    // whatever the status is.
    out.matches = std::move(found.matches);
    switch (found.problem) {
        case zel::FindProblem::none: out.status = FindStatus::ok; break;
        case zel::FindProblem::index_past_end: out.status = FindStatus::index_past_end; break;
        case zel::FindProblem::no_name: out.status = FindStatus::no_name; break;
        case zel::FindProblem::several: out.status = FindStatus::several; break;
    }
    return out;
}

std::string suggested_record_name(std::string_view selector, std::span<const std::string> names) {
    return zel::suggested_record_name(selector, names);
}

EntrySelector parse_entry_selector(std::string_view operand) {
    const zel::EntrySelector parsed = zel::parse_entry_selector(operand);
    return {parsed.is_range, parsed.first, parsed.last, parsed.name};
}

bool name_picks(std::string_view selector, bool exact, std::string_view name) {
    return zel::name_picks(selector, exact, name);
}

}  // namespace zelmusic
