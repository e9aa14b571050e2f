// What the worker threads ask of the system: their stacks, and the signals they leave to the
// thread that started them. threads.cpp is the POSIX version, threads_windows.cpp the Windows
// one; CMake builds one of them.
#pragma once

#include <cstddef>

#ifndef _WIN32
#include <signal.h>
#endif

namespace zel {

// Makes a stack of `size` bytes with `guard` bytes below it that no access may touch, for
// pthread_attr_setstack, in `stack` (its lowest byte, the guard's). False when the system gives
// none. Where threads keep the stacks that the system makes (Windows), true with `stack` null.
bool map_thread_stack(void*& stack, std::size_t guard, std::size_t size);
// Gives back a stack that map_thread_stack made (nothing for a null one).
void unmap_thread_stack(void* stack, std::size_t guard, std::size_t size);

// A buffer of `size` bytes that worker threads share and fill over a run (the decoded blocks kept
// for payloads met again, say), in pages the system may make large ones where it can, so that
// filling it costs a fault per 2 MiB rather than per 4 KiB; its bytes start zero. Null when the
// system gives none. unmap_shared_buffer gives it back.
void* map_shared_buffer(std::size_t size);
void unmap_shared_buffer(void* buffer, std::size_t size);

// While it is held, the threads that this thread starts have every signal blocked but those of
// their own faults, so that the signals that end a run come to this thread alone. Nothing on
// Windows, whose console events come to a thread of their own.
struct NewThreadsWithoutSignals {
#ifndef _WIN32
    sigset_t before{};
#endif
    NewThreadsWithoutSignals();
    ~NewThreadsWithoutSignals();
    NewThreadsWithoutSignals(const NewThreadsWithoutSignals&) = delete;
    NewThreadsWithoutSignals& operator=(const NewThreadsWithoutSignals&) = delete;
};

}  // namespace zel
