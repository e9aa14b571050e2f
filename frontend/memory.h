// What both programs do with the heap, set up first thing in main(): every thread takes its
// memory from the one heap of the program, rather than each worker thread reserving a heap of
// its own (64 MiB of address space each with glibc, which a `ulimit -v` would count for nothing
// used). The workers allocate little besides the sounds, which have pages of their own.
#pragma once

namespace zel {

void set_up_program_memory();

}  // namespace zel
