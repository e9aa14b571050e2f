#include "io/threads.h"

#include <pthread.h>
#include <sys/mman.h>

#include <initializer_list>

namespace zel {

bool map_thread_stack(void*& stack, std::size_t guard, std::size_t size) {
    stack = ::mmap(nullptr, guard + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                   -1, 0);
    if (stack == MAP_FAILED) {
        stack = nullptr;
        return false;
    }
    ::mprotect(stack, guard, PROT_NONE);
    return true;
}

void unmap_thread_stack(void* stack, std::size_t guard, std::size_t size) {
    if (stack != nullptr) ::munmap(stack, guard + size);
}

NewThreadsWithoutSignals::NewThreadsWithoutSignals() {
    sigset_t blocked;
    ::sigfillset(&blocked);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
        ::sigdelset(&blocked, fault);
    }
    ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
}

NewThreadsWithoutSignals::~NewThreadsWithoutSignals() { ::pthread_sigmask(SIG_SETMASK, &before, nullptr); }

}  // namespace zel
