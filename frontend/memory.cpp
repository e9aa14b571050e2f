#include "frontend/memory.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace zel {

void set_up_program_memory() {
#if defined(M_ARENA_MAX)
    ::mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace zel
