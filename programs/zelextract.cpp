// zelextract: run in a folder holding zelmusic.bun, it writes zelmusic000.wav to
// zelmusic083.wav beside it. It takes no arguments.
#include <cstdio>

#include "bundle/run.h"
#include "output/console.h"

int main() {
    zel::Console console;
    console.echo = stdout;
    console.keep_text = false;
    return zel::run_extraction_of_file(zel::bundle_file_name, zel::directory_writer(""),
                                       zel::console_sink(console));
}
