// The pixel kernels with SSE2 (every x86-64 processor has it).

#include "imaging/pixel_kernels.h"

#if defined(__SSE2__)
#include "imaging/pixel_kernels_simd.h"

const TPixelKernels* PixelKernelsSse2()
{
    return &KernelsOf<TSse2>("sse2");
}
#else
const TPixelKernels* PixelKernelsSse2()
{
    return nullptr;
}
#endif
