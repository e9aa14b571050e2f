#include "output/file_writer.h"

#include "io/atomic_file.h"

namespace zel {

namespace {

int write_file(const std::string& path, FilePieces pieces, bool overwrite) {
    AtomicFile file;
    int error = create_atomic(file, path);
    for (std::span<const std::uint8_t> piece : pieces) {
        if (error != 0) break;
        error = write_atomic(file, piece);
    }
    return error != 0 ? error : commit_atomic(file, overwrite);
}

}  // namespace

FileWriter directory_writer(std::string directory, bool overwrite) {
    if (!directory.empty() && directory.back() != '/') directory += '/';
    return [directory = std::move(directory), overwrite](const std::string& name,
                                                         FilePieces pieces) {
        return write_file(directory + name, pieces, overwrite);
    };
}

FileWriter descriptor_writer(int fd) {
    return [fd](const std::string&, FilePieces pieces) {
        for (std::span<const std::uint8_t> piece : pieces) {
            if (const int error = write_all(fd, piece.data(), piece.size()); error != 0) return error;
        }
        return 0;
    };
}

}  // namespace zel
