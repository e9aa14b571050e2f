// The instruction sets that the wide kernels are compiled for, as Highway names them: every one
// that Highway reaches on the machine's architecture (AVX2, SSE4 and SSSE3 on x86, NEON on ARM)
// except those whose vectors are longer than 256 bits or of a length known only at run time
// (AVX-512, SVE, RISC-V V). The kernels work on 16-byte blocks, one or two to a vector, and those
// sets are left out rather than shipped untried; a CPU that has them runs its AVX2 or NEON path.
// Every file that compiles or dispatches a wide kernel includes this before any Highway header,
// so that all of them agree on the list.
#pragma once

#define HWY_DISABLED_TARGETS \
    (HWY_AVX3 | HWY_AVX3_DL | HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128 | HWY_RVV)
