// Only in a build of the entry workers for tests (ZEL_WORKER_TEST_SEAMS defined): the room that
// each worker's task gets from the budget is told to the test, with what the budget then holds,
// and a new buffer is refused when the test says so, as when memory runs out; so that a test can
// see the budget kept and make a worker fail where no real allocation can be made to.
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

}  // namespace zel::worker_seams

#endif
