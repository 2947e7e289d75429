// The pixel kernels with AVX2. This file alone is compiled for AVX2; its
// kernels run only where the processor reports AVX2 (see PixelKernels).

#include "imaging/pixel_kernels.h"

#if defined(__AVX2__)
#include "imaging/pixel_kernels_simd.h"

const TPixelKernels* PixelKernelsAvx2()
{
    return &KernelsOf<TAvx2>("avx2");
}
#else
const TPixelKernels* PixelKernelsAvx2()
{
    return nullptr;
}
#endif
