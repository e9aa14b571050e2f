// What both programs do with the heap, set up first thing in main(): every thread takes its
// memory from the one heap of the program, rather than each worker thread reserving a heap of
// its own (64 MiB of address space each with glibc, which a `ulimit -v` would count for nothing
// used). The workers allocate little besides the sounds, which have pages of their own.
//
// And memory that runs out is said, never an abort: a reserve is held from the start and let go
// at the first allocation that fails, before std::bad_alloc is thrown, so that the unwinding
// (the exception itself, what destructors free and say) has memory to run in. A program whose
// reserve cannot be had at the start has too little to run at all.
#pragma once

namespace zel {

// False when the reserve cannot be had: the caller says "out of memory" and ends with status 1.
bool set_up_program_memory();

}  // namespace zel
