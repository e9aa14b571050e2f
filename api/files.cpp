/*
 * Puts std::string paths in front of the zel file calls and lets a caller read an input file at
 * chosen offsets. Where a body checks an inner result, 0 means success, another value is the inner
 * call's own error, and -1 marks an answer refused here. An opened InputFile holds the stream that
 * later reads share, so each read sets its position anew.
 */
#include "zelmusic/files.h"

#include <utility>

#include "io/atomic_file.h"
#include "io/file_descriptor.h"
#include "io/input_stream.h"

namespace zelmusic {

void remove_temporary_files() noexcept { zel::remove_in_flight_temporaries(); }

bool written_in_place(const std::string& path) { return zel::written_in_place(path); }

bool is_path_separator(char c) noexcept { return zel::path_separators.find(c) != std::string_view::npos; }

int make_folder(const std::string& path) { return zel::make_folder(path.c_str()); }

int folder_status(const std::string& path) {
    zel::FileIdentity identity;
    if (const int error = zel::identify_path(path.c_str(), identity); error != 0) return error;
    return identity.folder ? 0 : -1;
}

bool name_taken(const std::string& path) { return zel::name_taken(path.c_str()); }

int try_making_file(const std::string& path) {
    zel::FileDescriptor made;
    if (const int error = zel::create_new_file(path.c_str(), made); error != 0) return error;
    // The new file's descriptor is given up first, and only then is the file removed by its path.
    made = zel::FileDescriptor();
    zel::remove_file(path.c_str());
    return 0;
}

// A path that cannot be identified is not even the same as itself.
bool same_file(const std::string& a, const std::string& b) {
    zel::FileIdentity first;
    zel::FileIdentity second;
    return zel::identify_path(a.c_str(), first) == 0 && zel::identify_path(b.c_str(), second) == 0 &&
           first == second;
}

int write_standard_output(const std::uint8_t* bytes, std::size_t count) {
    return zel::write_all(1, bytes, count);
}

struct InputFile {
    zel::InputStream stream;
};

void InputFileDeleter::operator()(InputFile* file) const noexcept { delete file; }

// On failure `file` and `size` keep what they held, since both are set only after the open
// succeeds.
int open_input_file(const std::string& path, InputFilePtr& file, std::uint64_t& size) {
    auto opened = InputFilePtr(new InputFile);
    if (const int error = zel::open_input_file(opened->stream, path.c_str()); error != 0) return error;
    size = opened->stream.size;
    file = std::move(opened);
    return 0;
}

int read_input_file(InputFile& file, std::uint64_t offset, std::span<std::uint8_t> bytes) {
    zel::InputStream& stream = file.stream;
    if (!zel::stream_holds(stream, offset, bytes.size())) return -1;
    // Drops the failure of an earlier read, so that an error found below belongs to this one.
    zel::clear_failure(stream);
    zel::seek_stream(stream, offset);
    if (zel::read_bytes(stream, bytes.data(), bytes.size())) return 0;
    return stream.error != 0 ? stream.error : -1;
}

}  // namespace zelmusic
