/*
 * Builds the writers that put finished files into a folder or onto an open descriptor. The
 * whole-file forms wrap their pieces as a FileContent and call the streaming forms, while
 * streaming_form() goes the other way by gathering the bytes. In a folder, write_temporary()
 * creates and fills a temporary, and commit_atomic() then gives it its name. The folder is opened
 * once, and its error is kept and returned by each later write.
 */
#include "output/file_writer.h"

#include <memory>
#include <vector>

#include "io/atomic_file.h"

namespace zel {

namespace {

// Writes the atomic file `name` in `folder` with what `content` makes.
int write_file(const OutputFolder& folder, const std::string& name, const FileContent& content,
               bool overwrite) {
    AtomicFile file;
    const int error = write_temporary(folder, name, content, file);
    // The commit comes only after all the content was written; on an error write_temporary has
    // already discarded the file.
    return error != 0 ? error : commit_atomic(file, overwrite);
}

// The content of a file handed over whole.
FileContent content_of(FilePieces pieces) {
    // Captures the span, not the bytes, so the content must run while the caller's pieces still
    // exist.
    return [pieces](const PutBytes& put) {
        for (const std::span<const std::uint8_t> piece : pieces) {
            if (const int error = put(piece); error != 0) return error;
        }
        return 0;
    };
}

}  // namespace

FileWriter directory_writer(std::string directory, bool overwrite) {
    // The size passed on is 0 because the folder writer ignores it.
    return [streaming = streaming_directory_writer(std::move(directory), overwrite)](
               const std::string& name, FilePieces pieces) { return streaming(name, 0, content_of(pieces)); };
}

std::shared_ptr<const OutputFolder> open_output_folder(const std::string& directory,
                                                       const StaleTemporaryNote& stale) {
    auto folder = std::make_shared<OutputFolder>();
    folder->error = open_folder(folder->folder, directory);
    // Stale temporaries are removed before the folder is handed out, so before a writer made from
    // it creates its own.
    if (folder->error == 0) remove_stale_temporaries(folder->folder, stale);
    return folder;
}

StreamingFileWriter streaming_directory_writer(std::string directory, bool overwrite,
                                               const StaleTemporaryNote& stale) {
    return streaming_folder_writer(open_output_folder(directory, stale), overwrite);
}

StreamingFileWriter streaming_folder_writer(std::shared_ptr<const OutputFolder> folder,
                                            bool overwrite) {
    // Copies of the writer share one OutputFolder and keep it alive.
    return [folder = std::move(folder), overwrite](const std::string& name, std::uint64_t,
                                                   const FileContent& content) {
        return write_file(*folder, name, content, overwrite);
    };
}

int write_temporary(const OutputFolder& folder, const std::string& name, const FileContent& content,
                    AtomicFile& file) {
    if (folder.error != 0) return folder.error;
    int error = create_atomic(file, name, &folder.folder, Links::replaced);
    if (error == 0) {
        error = content([&file](std::span<const std::uint8_t> bytes) { return write_atomic(file, bytes); });
    }
    // Reached with a failed creation as well as with an error from the content or a write.
    if (error != 0) discard_atomic(file);
    return error;
}

FileWriter descriptor_writer(int fd) {
    return [streaming = streaming_descriptor_writer(fd)](const std::string& name, FilePieces pieces) {
        return streaming(name, 0, content_of(pieces));
    };
}

StreamingFileWriter streaming_descriptor_writer(int fd) {
    return [fd](const std::string&, std::uint64_t, const FileContent& content) {
        // The name is ignored and nothing separates files: successive ones follow each other on
        // `fd`, which is not closed here.
        return content([fd](std::span<const std::uint8_t> bytes) { return write_all(fd, bytes.data(), bytes.size()); });
    };
}

StreamingFileWriter streaming_form(FileWriter writer) {
    return [writer = std::move(writer)](const std::string& name, std::uint64_t size,
                                        const FileContent& content) {
        std::vector<std::uint8_t> bytes;
        // `size` only reserves room; the length handed on is that of the bytes gathered.
        bytes.reserve(static_cast<std::size_t>(size));
        content([&bytes](std::span<const std::uint8_t> piece) {
            bytes.insert(bytes.end(), piece.begin(), piece.end());
            return 0;
        });
        // The one piece points into the local vector, so `writer` must use the bytes before it
        // returns.
        const std::span<const std::uint8_t> whole[] = {bytes};
        return writer(name, whole);
    };
}

}  // namespace zel
