/*
 * Maps the stacks and the shared buffer of worker threads, and holds signals back while such
 * threads are started. The sizes are not recorded, so a mapping must be given back with those it
 * was made with.
 */
#include "io/threads.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace zel {

bool map_thread_stack(void*& stack, std::size_t guard, std::size_t size) {
    stack = ::mmap(nullptr, guard + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                   -1, 0);
    if (stack == MAP_FAILED) {
        // MAP_FAILED is not null, so it is replaced by the null that unmap_thread_stack passes
        // over.
        stack = nullptr;
        return false;
    }
    ::mprotect(stack, guard, PROT_NONE);
    return true;
}

void unmap_thread_stack(void* stack, std::size_t guard, std::size_t size) {
    if (stack != nullptr) ::munmap(stack, guard + size);
}

#if defined(__linux__) && !defined(__EMSCRIPTEN__)

namespace {

constexpr std::uintptr_t large_page = std::uintptr_t{2} << 20;

}  // namespace

void* map_shared_buffer(std::size_t size) {
    // Mapped a large page more than asked, and cut to start on a large page's boundary.
    const std::size_t mapped = size + large_page;
    void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(at);
    // Rounds up to 2 MiB: a start of 0x301000 gives 0x400000, so 0xff000 bytes are cut in front
    // and 0x101000 behind, together the extra large page.
    const std::uintptr_t aligned = (start + large_page - 1) & ~(large_page - 1);
    if (aligned > start) ::munmap(at, aligned - start);
    const std::uintptr_t end = start + mapped;
    if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void unmap_shared_buffer(void* buffer, std::size_t size) {
    if (buffer != nullptr) ::munmap(buffer, size);
}

#else

// Elsewhere (and in WebAssembly, whose mappings cannot be cut) from the heap.
void* map_shared_buffer(std::size_t size) { return std::calloc(size, 1); }

void unmap_shared_buffer(void* buffer, std::size_t) { std::free(buffer); }

#endif

// A new thread inherits the signal mask of the thread that starts it, so this must be constructed
// before the threads are made.
NewThreadsWithoutSignals::NewThreadsWithoutSignals() {
    sigset_t blocked;
    ::sigfillset(&blocked);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
        ::sigdelset(&blocked, fault);
    }
    ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
}

// Puts the saved mask back rather than unblocking everything, so a signal that was blocked before
// stays blocked.
NewThreadsWithoutSignals::~NewThreadsWithoutSignals() { ::pthread_sigmask(SIG_SETMASK, &before, nullptr); }

}  // namespace zel
