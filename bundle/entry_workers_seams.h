// Only in a build of the entry workers for tests (ZEL_WORKER_TEST_SEAMS defined): the room that
// each worker's task gets from the budget is told to the test, with what the budget then holds,
// and a new buffer is refused when the test says so, as when memory runs out; a worker's stack or
// thread can be refused too. So a test can see the budget kept, and make the system refuse what
// no real limit can be set to refuse on demand.
#pragma once

#ifdef ZEL_WORKER_TEST_SEAMS

#include <cstddef>
#include <cstdint>

namespace zel::worker_seams {

// Called with the workers' lock held when task `task` gets room for an entry that assembles to
// at most `bound` bytes: a spare buffer of `capacity` bytes (`fresh` false), or a new one about
// to be allocated (`fresh` true); `held` is the bytes of every buffer handed out or kept spare,
// that one included. True, for a new buffer: its allocation fails (std::bad_alloc).
extern bool (*room)(std::uint64_t task, std::size_t bound, std::size_t capacity, bool fresh,
                    std::size_t held);

// Called as worker `index` is started, once before its stack is made (`stack` true) and once
// before its thread is (`stack` false). True: that step fails as when the system gives no more.
extern bool (*refused)(unsigned index, bool stack);

}  // namespace zel::worker_seams

#endif
