#include "programs/zelbundle/pack.h"

#include "programs/zelbundle/text.h"

namespace zel {

int run_pack(const Options&) {
    report("pack is not available yet");
    return 1;
}

}  // namespace zel
