// Windows: the threads keep the stacks that the system makes for them (reserved, and committed
// only as they grow, so a small one saves nothing), and there are no signals to block.
#include "io/threads.h"

#include <cstdlib>

namespace zel {

bool map_thread_stack(void*& stack, std::size_t, std::size_t) {
    stack = nullptr;
    return true;
}

void unmap_thread_stack(void*, std::size_t, std::size_t) {}

void* map_shared_buffer(std::size_t size) { return std::calloc(size, 1); }

void unmap_shared_buffer(void* buffer, std::size_t) { std::free(buffer); }

NewThreadsWithoutSignals::NewThreadsWithoutSignals() = default;
NewThreadsWithoutSignals::~NewThreadsWithoutSignals() = default;

}  // namespace zel
