#include "frontend/memory.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace zel {

namespace {

// More than an exception, a line of text and what the destructors on the way out allocate (the
// standard library's own pool for exceptions is far smaller, and can be had only at the start).
constexpr std::size_t reserve_bytes = std::size_t{1} << 20;

// The one global besides a signal handler's: a new-handler takes no argument, and runs on any
// thread that finds the heap full.
std::atomic<void*> reserve{nullptr};

void let_reserve_go() {
    std::free(reserve.exchange(nullptr));
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

}  // namespace

bool set_up_program_memory() {
#if defined(M_ARENA_MAX)
    ::mallopt(M_ARENA_MAX, 1);
#endif
    void* held = std::malloc(reserve_bytes);
    if (held == nullptr) return false;
    reserve.store(held);
    std::set_new_handler(let_reserve_go);
    return true;
}

}  // namespace zel
