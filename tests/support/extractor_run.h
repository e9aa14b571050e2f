// The extractor's whole job over the library's internals, for the tests and fuzz targets that
// check the decoding as zelextract's (which does the same through the public library): the
// bundle's directory, then entries 0 to 83 in order, each into "zelmusic%03d.wav".
#pragma once

#include "format/diagnostic.h"
#include "io/input_stream.h"
#include "output/file_writer.h"

namespace zel {

inline constexpr int extracted_entries = 84;

// Extracts from an open bundle. Returns the exit status: 1 when the bundle cannot be read as a
// bundle or a file could not be written, else 0. With `threads` above 1, that many worker threads
// decode the entries ahead (bundle/entry_workers.h) while this thread says and writes them in
// order: the files, the messages and the status are the same as with one. With 1, this thread
// alone does all, and no thread is started.
int run_extraction(InputStream& stream, const StreamingFileWriter& writer,
                   const DiagnosticSink& sink, unsigned threads = 1);
int run_extraction(InputStream& stream, const FileWriter& writer, const DiagnosticSink& sink,
                   unsigned threads = 1);

// Opens `path` and extracts from it; a bundle that cannot be opened is reported and gives 1.
int run_extraction_of_file(const char* path, const StreamingFileWriter& writer,
                           const DiagnosticSink& sink, unsigned threads = 1);
int run_extraction_of_file(const char* path, const FileWriter& writer, const DiagnosticSink& sink,
                           unsigned threads = 1);

}  // namespace zel
