#include "functions/distance_kernels.h"

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BS_DISTANCE_X86 1
#endif

namespace {

// Four images at once in plain code: four independent sums, so that each
// addition need not wait for the one before.
void SumGroupPlain(const double* const* query, const uint32_t* lengths, size_t featureCount,
                   const double* const* const* rows, double* out)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (size_t f = 0; f < featureCount; ++f) {
        const double* q = query[f];
        const double* d0 = rows[0][f];
        const double* d1 = rows[1][f];
        const double* d2 = rows[2][f];
        const double* d3 = rows[3][f];
        const uint32_t n = lengths[f];
        for (uint32_t k = 0; k < n; ++k) {
            const double qk = q[k];
            s0 = s0 + std::fabs(qk - d0[k]);
            s1 = s1 + std::fabs(qk - d1[k]);
            s2 = s2 + std::fabs(qk - d2[k]);
            s3 = s3 + std::fabs(qk - d3[k]);
        }
    }
    out[0] = s0;
    out[1] = s1;
    out[2] = s2;
    out[3] = s3;
}

constexpr TDistanceKernels kPlain = {"plain", 4, SumGroupPlain};

#ifdef BS_DISTANCE_X86

// SSE2: pairs of images, one image per lane. Two consecutive values of
// images a and b, (a0, a1) and (b0, b1), become (a0, b0) and (a1, b1), which
// are added in that order: each lane's sum stays in ascending k.
constexpr size_t kSse2Pairs = 4;

// One step of one pair: the values k and k + 1 of images a and b.
inline __attribute__((always_inline)) void AddPairSse2(__m128d& sum, __m128d qv, __m128d magnitude,
                                                         const double* a, const double* b)
{
    const __m128d x = _mm_and_pd(_mm_sub_pd(qv, _mm_loadu_pd(a)), magnitude);
    const __m128d y = _mm_and_pd(_mm_sub_pd(qv, _mm_loadu_pd(b)), magnitude);
    sum = _mm_add_pd(sum, _mm_unpacklo_pd(x, y));
    sum = _mm_add_pd(sum, _mm_unpackhi_pd(x, y));
}

// The last value k of images a and b.
inline __attribute__((always_inline)) void AddLastSse2(__m128d& sum, __m128d qk, __m128d magnitude,
                                                         const double* a, const double* b)
{
    sum = _mm_add_pd(sum, _mm_and_pd(_mm_sub_pd(qk, _mm_set_pd(*b, *a)), magnitude));
}

void SumGroupSse2(const double* const* query, const uint32_t* lengths, size_t featureCount,
                  const double* const* const* rows, double* out)
{
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    for (size_t f = 0; f < featureCount; ++f) {
        const double* q = query[f];
        const double* d[2 * kSse2Pairs];
        for (size_t j = 0; j < 2 * kSse2Pairs; ++j)
            d[j] = rows[j][f];
        const uint32_t n = lengths[f];
        uint32_t k = 0;
        for (; k + 2 <= n; k += 2) {
            const __m128d qv = _mm_loadu_pd(q + k);
            AddPairSse2(s0, qv, magnitude, d[0] + k, d[1] + k);
            AddPairSse2(s1, qv, magnitude, d[2] + k, d[3] + k);
            AddPairSse2(s2, qv, magnitude, d[4] + k, d[5] + k);
            AddPairSse2(s3, qv, magnitude, d[6] + k, d[7] + k);
        }
        if (k < n) {
            const __m128d qk = _mm_set1_pd(q[k]);
            AddLastSse2(s0, qk, magnitude, d[0] + k, d[1] + k);
            AddLastSse2(s1, qk, magnitude, d[2] + k, d[3] + k);
            AddLastSse2(s2, qk, magnitude, d[4] + k, d[5] + k);
            AddLastSse2(s3, qk, magnitude, d[6] + k, d[7] + k);
        }
    }
    _mm_storeu_pd(out, s0);
    _mm_storeu_pd(out + 2, s1);
    _mm_storeu_pd(out + 4, s2);
    _mm_storeu_pd(out + 6, s3);
}

constexpr TDistanceKernels kSse2 = {"sse2", 2 * kSse2Pairs, SumGroupSse2};

// AVX2: quads of images, one image per lane. For images a, b, c, d the
// halves (a0, a1 | c0, c1) and (b0, b1 | d0, d1) are loaded, and their
// unpacks give (a0, b0, c0, d0) and then (a1, b1, c1, d1): again every lane
// adds its own image's values in ascending k.
constexpr size_t kAvx2Quads = 4;

// One step of one quad: the values k and k + 1 of images a, b, c and d.
__attribute__((target("avx2"), always_inline)) inline void AddQuadAvx2(__m256d& sum, __m256d qv,
                                                                        __m256d magnitude,
                                                                        const double* const* e, uint32_t k)
{
    const __m256d ac = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(e[0] + k)),
                                            _mm_loadu_pd(e[2] + k), 1);
    const __m256d bd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(e[1] + k)),
                                            _mm_loadu_pd(e[3] + k), 1);
    const __m256d x = _mm256_and_pd(_mm256_sub_pd(qv, ac), magnitude);
    const __m256d y = _mm256_and_pd(_mm256_sub_pd(qv, bd), magnitude);
    sum = _mm256_add_pd(sum, _mm256_unpacklo_pd(x, y));
    sum = _mm256_add_pd(sum, _mm256_unpackhi_pd(x, y));
}

// The last value k of images a, b, c and d.
__attribute__((target("avx2"), always_inline)) inline void AddLastAvx2(__m256d& sum, __m256d qk,
                                                                        __m256d magnitude,
                                                                        const double* const* e, uint32_t k)
{
    const __m256d v = _mm256_set_pd(e[3][k], e[2][k], e[1][k], e[0][k]);
    sum = _mm256_add_pd(sum, _mm256_and_pd(_mm256_sub_pd(qk, v), magnitude));
}

__attribute__((target("avx2"))) void SumGroupAvx2(const double* const* query, const uint32_t* lengths,
                                                  size_t featureCount, const double* const* const* rows,
                                                  double* out)
{
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    for (size_t f = 0; f < featureCount; ++f) {
        const double* q = query[f];
        const double* d[4 * kAvx2Quads];
        for (size_t j = 0; j < 4 * kAvx2Quads; ++j)
            d[j] = rows[j][f];
        const uint32_t n = lengths[f];
        uint32_t k = 0;
        for (; k + 2 <= n; k += 2) {
            const __m256d qv = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(q + k));
            AddQuadAvx2(s0, qv, magnitude, d, k);
            AddQuadAvx2(s1, qv, magnitude, d + 4, k);
            AddQuadAvx2(s2, qv, magnitude, d + 8, k);
            AddQuadAvx2(s3, qv, magnitude, d + 12, k);
        }
        if (k < n) {
            const __m256d qk = _mm256_set1_pd(q[k]);
            AddLastAvx2(s0, qk, magnitude, d, k);
            AddLastAvx2(s1, qk, magnitude, d + 4, k);
            AddLastAvx2(s2, qk, magnitude, d + 8, k);
            AddLastAvx2(s3, qk, magnitude, d + 12, k);
        }
    }
    _mm256_storeu_pd(out, s0);
    _mm256_storeu_pd(out + 4, s1);
    _mm256_storeu_pd(out + 8, s2);
    _mm256_storeu_pd(out + 12, s3);
}

constexpr TDistanceKernels kAvx2 = {"avx2", 4 * kAvx2Quads, SumGroupAvx2};

#endif

} // namespace

std::vector<const TDistanceKernels*> AvailableDistanceKernels()
{
    std::vector<const TDistanceKernels*> sets = {&kPlain};
#ifdef BS_DISTANCE_X86
    if (__builtin_cpu_supports("sse2"))
        sets.push_back(&kSse2);
    if (__builtin_cpu_supports("avx2"))
        sets.push_back(&kAvx2);
#endif
    return sets;
}

const TDistanceKernels& DistanceKernels()
{
    static const TDistanceKernels* const fastest = AvailableDistanceKernels().back();
    return *fastest;
}
