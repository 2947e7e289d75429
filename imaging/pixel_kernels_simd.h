#pragma once
// Internal to the imaging library: the vector kernels of pixel_kernels.h,
// written once over a small set of vector operations (TSimd), for 16-byte
// (SSE2) and 32-byte (AVX2) vectors.
//
// Included only by the files that build one instruction set each. All of it
// has internal linkage, so that code compiled for AVX2 can never stand in
// for the SSE2 code of the same name at link time.

#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "imaging/pixel_kernels.h"

// The helpers below are small and called in the inner loops: they must be
// inlined for the vectors to stay in registers.
#if defined(__GNUC__)
#define BS_KERNEL_INLINE inline __attribute__((always_inline))
#else
#define BS_KERNEL_INLINE inline
#endif

namespace {

// ---------------------------------------------------------------------------
// 32 pixels of a row split by channel (SSE2 instructions, which every
// x86-64 processor has): red in lanes[0] (pixels 0-15) and lanes[1]
// (16-31), green in lanes[2..3], blue in lanes[4..5].
struct TPixelGroup {
    __m128i lanes[6];
};

// Splits 96 bytes of pixels. Interleaving the bytes of register k with
// those of register k + 3 (bytes i and i + 48 of the group) moves byte i to
// position 2i mod 95 (byte 95 stays). Five rounds move it to 32i mod 95, so
// byte 3p + c (pixel p, channel c) lands at p + 32c: the three planes.
BS_KERNEL_INLINE __m128i LoadGroupBytes(const uint8_t* pixels, int k)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * k));
}

BS_KERNEL_INLINE void SplitPixelGroup(const uint8_t* pixels, TPixelGroup& group)
{
    __m128i v0 = LoadGroupBytes(pixels, 0), v1 = LoadGroupBytes(pixels, 1), v2 = LoadGroupBytes(pixels, 2);
    __m128i v3 = LoadGroupBytes(pixels, 3), v4 = LoadGroupBytes(pixels, 4), v5 = LoadGroupBytes(pixels, 5);
#pragma GCC unroll 5
    for (int round = 0; round < 5; ++round) {
        const __m128i w0 = _mm_unpacklo_epi8(v0, v3), w1 = _mm_unpackhi_epi8(v0, v3);
        const __m128i w2 = _mm_unpacklo_epi8(v1, v4), w3 = _mm_unpackhi_epi8(v1, v4);
        const __m128i w4 = _mm_unpacklo_epi8(v2, v5), w5 = _mm_unpackhi_epi8(v2, v5);
        v0 = w0, v1 = w1, v2 = w2, v3 = w3, v4 = w4, v5 = w5;
    }
    group.lanes[0] = v0, group.lanes[1] = v1, group.lanes[2] = v2;
    group.lanes[3] = v3, group.lanes[4] = v4, group.lanes[5] = v5;
}

// Calls visit(group, x, count) for the pixels x .. x + count - 1 of a row,
// 32 a time; the last group of a row is padded with black pixels and never
// reads past the row's pixels.
template <class TVisit>
BS_KERNEL_INLINE void ForEachPixelGroup(const uint8_t* row, int width, TVisit&& visit)
{
    TPixelGroup group;
    uint8_t last[96];
    for (int x = 0; x < width; x += 32) {
        const int count = width - x < 32 ? width - x : 32;
        const uint8_t* pixels = row + 3 * x;
        if (count < 32) {
            std::memset(last, 0, sizeof last);
            std::memcpy(last, pixels, size_t(3 * count));
            pixels = last;
        }
        SplitPixelGroup(pixels, group);
        visit(group, x, count);
    }
}

// ---------------------------------------------------------------------------
// The vector operations. Unpacking and packing work within 16-byte lanes
// on both widths; every kernel unpacks and packs back in matching pairs, so
// the pixel order comes out as it went in.

#if defined(__SSE2__)
struct TSse2 {
    using V = __m128i;
    using F = __m128;
    static constexpr int kBytes = 16;
    static constexpr int kPerGroup = 2;  // vectors per group of 32 pixels

    BS_KERNEL_INLINE static V Channel(const TPixelGroup& group, int channel, int part) { return group.lanes[2 * channel + part]; }
    BS_KERNEL_INLINE static V Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    BS_KERNEL_INLINE static void Store(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    BS_KERNEL_INLINE static V Zero() { return _mm_setzero_si128(); }
    BS_KERNEL_INLINE static V Bytes(int c) { return _mm_set1_epi8(static_cast<char>(c)); }
    BS_KERNEL_INLINE static V Words(int c) { return _mm_set1_epi16(static_cast<short>(c)); }
    BS_KERNEL_INLINE static V WordPairs(int low, int high) { return _mm_set1_epi32(int(uint32_t(high) << 16 | uint32_t(low))); }
    BS_KERNEL_INLINE static F Floats(float f) { return _mm_set1_ps(f); }

    BS_KERNEL_INLINE static V And(V a, V b) { return _mm_and_si128(a, b); }
    BS_KERNEL_INLINE static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }  // ~a & b
    BS_KERNEL_INLINE static V Or(V a, V b) { return _mm_or_si128(a, b); }
    BS_KERNEL_INLINE static V Xor(V a, V b) { return _mm_xor_si128(a, b); }

    BS_KERNEL_INLINE static V MaxU8(V a, V b) { return _mm_max_epu8(a, b); }
    BS_KERNEL_INLINE static V MinU8(V a, V b) { return _mm_min_epu8(a, b); }
    BS_KERNEL_INLINE static V Add8(V a, V b) { return _mm_add_epi8(a, b); }
    BS_KERNEL_INLINE static V Sub8(V a, V b) { return _mm_sub_epi8(a, b); }
    BS_KERNEL_INLINE static V SubsU8(V a, V b) { return _mm_subs_epu8(a, b); }
    BS_KERNEL_INLINE static V CmpEq8(V a, V b) { return _mm_cmpeq_epi8(a, b); }
    BS_KERNEL_INLINE static V CmpGt8(V a, V b) { return _mm_cmpgt_epi8(a, b); }  // signed

    BS_KERNEL_INLINE static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
    BS_KERNEL_INLINE static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    BS_KERNEL_INLINE static V SubsU16(V a, V b) { return _mm_subs_epu16(a, b); }
    BS_KERNEL_INLINE static V MulLo16(V a, V b) { return _mm_mullo_epi16(a, b); }
    BS_KERNEL_INLINE static V MulHiU16(V a, V b) { return _mm_mulhi_epu16(a, b); }
    BS_KERNEL_INLINE static V CmpEq16(V a, V b) { return _mm_cmpeq_epi16(a, b); }
    BS_KERNEL_INLINE static V CmpGt16(V a, V b) { return _mm_cmpgt_epi16(a, b); }  // signed
    template <int n> BS_KERNEL_INLINE static V ShiftLeft16(V a) { return _mm_slli_epi16(a, n); }
    template <int n> BS_KERNEL_INLINE static V ShiftRight16(V a) { return _mm_srli_epi16(a, n); }
    BS_KERNEL_INLINE static V Madd16(V a, V b) { return _mm_madd_epi16(a, b); }
    BS_KERNEL_INLINE static V Add32(V a, V b) { return _mm_add_epi32(a, b); }
    template <int n> BS_KERNEL_INLINE static V ShiftRight32(V a) { return _mm_srli_epi32(a, n); }

    BS_KERNEL_INLINE static V UnpackLo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
    BS_KERNEL_INLINE static V UnpackHi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
    BS_KERNEL_INLINE static V UnpackLo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    BS_KERNEL_INLINE static V UnpackHi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    BS_KERNEL_INLINE static V PackS32(V a, V b) { return _mm_packs_epi32(a, b); }
    BS_KERNEL_INLINE static V PackUS16(V a, V b) { return _mm_packus_epi16(a, b); }

    BS_KERNEL_INLINE static F ToFloat(V a) { return _mm_cvtepi32_ps(a); }
    BS_KERNEL_INLINE static V Truncate(F a) { return _mm_cvttps_epi32(a); }
    BS_KERNEL_INLINE static F AddF(F a, F b) { return _mm_add_ps(a, b); }
    BS_KERNEL_INLINE static F MulF(F a, F b) { return _mm_mul_ps(a, b); }
    BS_KERNEL_INLINE static F DivF(F a, F b) { return _mm_div_ps(a, b); }
};
#endif

#if defined(__AVX2__)
struct TAvx2 {
    using V = __m256i;
    using F = __m256;
    static constexpr int kBytes = 32;
    static constexpr int kPerGroup = 1;

    BS_KERNEL_INLINE static V Channel(const TPixelGroup& group, int channel, int)
    {
        return _mm256_set_m128i(group.lanes[2 * channel + 1], group.lanes[2 * channel]);
    }
    BS_KERNEL_INLINE static V Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    BS_KERNEL_INLINE static void Store(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    BS_KERNEL_INLINE static V Zero() { return _mm256_setzero_si256(); }
    BS_KERNEL_INLINE static V Bytes(int c) { return _mm256_set1_epi8(static_cast<char>(c)); }
    BS_KERNEL_INLINE static V Words(int c) { return _mm256_set1_epi16(static_cast<short>(c)); }
    BS_KERNEL_INLINE static V WordPairs(int low, int high) { return _mm256_set1_epi32(int(uint32_t(high) << 16 | uint32_t(low))); }
    BS_KERNEL_INLINE static F Floats(float f) { return _mm256_set1_ps(f); }

    BS_KERNEL_INLINE static V And(V a, V b) { return _mm256_and_si256(a, b); }
    BS_KERNEL_INLINE static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
    BS_KERNEL_INLINE static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    BS_KERNEL_INLINE static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }

    BS_KERNEL_INLINE static V MaxU8(V a, V b) { return _mm256_max_epu8(a, b); }
    BS_KERNEL_INLINE static V MinU8(V a, V b) { return _mm256_min_epu8(a, b); }
    BS_KERNEL_INLINE static V Add8(V a, V b) { return _mm256_add_epi8(a, b); }
    BS_KERNEL_INLINE static V Sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
    BS_KERNEL_INLINE static V SubsU8(V a, V b) { return _mm256_subs_epu8(a, b); }
    BS_KERNEL_INLINE static V CmpEq8(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
    BS_KERNEL_INLINE static V CmpGt8(V a, V b) { return _mm256_cmpgt_epi8(a, b); }

    BS_KERNEL_INLINE static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    BS_KERNEL_INLINE static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    BS_KERNEL_INLINE static V SubsU16(V a, V b) { return _mm256_subs_epu16(a, b); }
    BS_KERNEL_INLINE static V MulLo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    BS_KERNEL_INLINE static V MulHiU16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    BS_KERNEL_INLINE static V CmpEq16(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
    BS_KERNEL_INLINE static V CmpGt16(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
    template <int n> BS_KERNEL_INLINE static V ShiftLeft16(V a) { return _mm256_slli_epi16(a, n); }
    template <int n> BS_KERNEL_INLINE static V ShiftRight16(V a) { return _mm256_srli_epi16(a, n); }
    BS_KERNEL_INLINE static V Madd16(V a, V b) { return _mm256_madd_epi16(a, b); }
    BS_KERNEL_INLINE static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
    template <int n> BS_KERNEL_INLINE static V ShiftRight32(V a) { return _mm256_srli_epi32(a, n); }

    BS_KERNEL_INLINE static V UnpackLo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    BS_KERNEL_INLINE static V UnpackHi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
    BS_KERNEL_INLINE static V UnpackLo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    BS_KERNEL_INLINE static V UnpackHi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    BS_KERNEL_INLINE static V PackS32(V a, V b) { return _mm256_packs_epi32(a, b); }
    BS_KERNEL_INLINE static V PackUS16(V a, V b) { return _mm256_packus_epi16(a, b); }

    BS_KERNEL_INLINE static F ToFloat(V a) { return _mm256_cvtepi32_ps(a); }
    BS_KERNEL_INLINE static V Truncate(F a) { return _mm256_cvttps_epi32(a); }
    BS_KERNEL_INLINE static F AddF(F a, F b) { return _mm256_add_ps(a, b); }
    BS_KERNEL_INLINE static F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
    BS_KERNEL_INLINE static F DivF(F a, F b) { return _mm256_div_ps(a, b); }
};
#endif

// ---------------------------------------------------------------------------
// HSV bins, kBytes pixels a time, with the integer results of the plain
// computation:
// - max, min, delta, the deciding channel, |numerator| and its sign in
//   bytes;
// - term / delta through a single-precision division of 60 |numerator| by
//   delta, both exact integers below 2^14: a quotient that is not an
//   integer lies at least 1 / 255 from the next one, far more than the
//   rounding error, so truncating it gives the integer quotient;
// - the hue level (h * 255 / 360) / 16 = h * 17 / 384 = ((17 h) >> 7) / 3,
//   the division by 3 as a multiplication by 21846 / 65536 (exact here);
// - the saturation level S / 64 >= k exactly when delta * 255 >= 64 k max,
//   from unsigned 16-bit comparisons ([a >= b] when b - a saturates to 0).
template <class T>
BS_KERNEL_INLINE typename T::V HsvColourPart16(typename T::V magnitude, typename T::V divisor, typename T::V delta,
                              typename T::V max, typename T::V sector, typename T::V negative)
{
    using V = typename T::V;
    using F = typename T::F;
    const V zero = T::Zero();
    const F sixty = T::Floats(60.0f);
    const F low = T::DivF(T::MulF(T::ToFloat(T::UnpackLo16(magnitude, zero)), sixty),
                          T::ToFloat(T::UnpackLo16(divisor, zero)));
    const F high = T::DivF(T::MulF(T::ToFloat(T::UnpackHi16(magnitude, zero)), sixty),
                           T::ToFloat(T::UnpackHi16(divisor, zero)));
    V quotient = T::PackS32(T::Truncate(low), T::Truncate(high));
    quotient = T::Sub16(T::Xor(quotient, negative), negative);
    V degree = T::Add16(sector, quotient);
    degree = T::Add16(degree, T::And(T::CmpGt16(zero, degree), T::Words(360)));
    const V eighths = T::template ShiftRight16<7>(T::MulLo16(degree, T::Words(17)));
    const V hueLevel = T::MulHiU16(eighths, T::Words(21846));

    const V scaled = T::MulLo16(delta, T::Words(255));
    const V max64 = T::template ShiftLeft16<6>(max);
    const V max128 = T::template ShiftLeft16<7>(max);
    const V max192 = T::Add16(max64, max128);
    const V levels = T::Add16(T::Add16(T::CmpEq16(T::SubsU16(max64, scaled), zero),
                                       T::CmpEq16(T::SubsU16(max128, scaled), zero)),
                              T::CmpEq16(T::SubsU16(max192, scaled), zero));  // 0 .. -3
    return T::Sub16(T::template ShiftLeft16<4>(hueLevel), T::template ShiftLeft16<2>(levels));
}

// The value for blue, green or red pixels.
template <class T>
BS_KERNEL_INLINE typename T::V Pick(typename T::V blue, typename T::V green, typename T::V red,
                                    typename T::V forBlue, typename T::V forGreen, typename T::V forRed)
{
    return T::Or(T::Or(T::And(blue, forBlue), T::And(green, forGreen)), T::And(red, forRed));
}

template <class T>
BS_KERNEL_INLINE typename T::V HsvBins(typename T::V r, typename T::V g, typename T::V b)
{
    using V = typename T::V;
    const V zero = T::Zero();
    const V ones = T::Bytes(-1);
    const V max = T::MaxU8(T::MaxU8(r, g), b);
    const V min = T::MinU8(T::MinU8(r, g), b);
    const V delta = T::Sub8(max, min);

    // The last of R, G, B that holds the maximum decides the hue:
    // blue: R - G from 240, green: B - R from 120, red: G - B from 0.
    const V blue = T::CmpEq8(b, max);
    const V green = T::AndNot(blue, T::CmpEq8(g, max));
    const V red = T::AndNot(T::Or(blue, green), ones);
    const V positive = Pick<T>(blue, green, red, T::SubsU8(r, g), T::SubsU8(b, r), T::SubsU8(g, b));
    const V negative = Pick<T>(blue, green, red, T::SubsU8(g, r), T::SubsU8(r, b), T::SubsU8(b, g));
    const V magnitude = T::Or(positive, negative);
    const V sector = T::Or(T::And(blue, T::Bytes(240)), T::And(green, T::Bytes(120)));
    const V isNegative = T::AndNot(T::CmpEq8(negative, zero), ones);
    const V grey = T::CmpEq8(delta, zero);
    const V divisor = T::MaxU8(delta, T::Bytes(1));  // grey pixels are masked below

    const V colourLow = HsvColourPart16<T>(T::UnpackLo8(magnitude, zero), T::UnpackLo8(divisor, zero),
                                           T::UnpackLo8(delta, zero), T::UnpackLo8(max, zero),
                                           T::UnpackLo8(sector, zero), T::UnpackLo8(isNegative, isNegative));
    const V colourHigh = HsvColourPart16<T>(T::UnpackHi8(magnitude, zero), T::UnpackHi8(divisor, zero),
                                            T::UnpackHi8(delta, zero), T::UnpackHi8(max, zero),
                                            T::UnpackHi8(sector, zero), T::UnpackHi8(isNegative, isNegative));
    const V colour = T::AndNot(grey, T::PackUS16(colourLow, colourHigh));
    const V valueLevel = T::And(T::template ShiftRight16<6>(max), T::Bytes(3));
    return T::Add8(colour, valueLevel);
}

template <class T>
void HsvBinsOfRow(const uint8_t* pixels, int width, uint8_t* bins)
{
    ForEachPixelGroup(pixels, width, [bins](const TPixelGroup& group, int x, int) {
        for (int part = 0; part < T::kPerGroup; ++part)
            T::Store(bins + x + part * T::kBytes,
                     HsvBins<T>(T::Channel(group, 0, part), T::Channel(group, 1, part), T::Channel(group, 2, part)));
    });
}

// ---------------------------------------------------------------------------
// Grey: the weighted sum x = 299 R + 587 G + 114 B + 500 in 32 bits (pairs
// multiplied and added), then x / 1000 = (x / 8) / 125 in 16 bits: x / 8
// is below 2^15, and v / 125 = (v * 33555) >> 22 is exact for every v below
// 59075 (33555 * 125 exceeds 2^22 by 71, and v * 71 < 2^22).
template <class T>
BS_KERNEL_INLINE typename T::V LumaEighths(typename T::V redGreen, typename T::V blueOne)
{
    const typename T::V sum = T::Add32(T::Madd16(redGreen, T::WordPairs(299, 587)),
                                       T::Madd16(blueOne, T::WordPairs(114, 500)));
    return T::template ShiftRight32<3>(sum);
}

template <class T>
BS_KERNEL_INLINE typename T::V GreyWords(typename T::V r16, typename T::V g16, typename T::V b16)
{
    const typename T::V one = T::Words(1);
    const typename T::V eighths = T::PackS32(LumaEighths<T>(T::UnpackLo16(r16, g16), T::UnpackLo16(b16, one)),
                                             LumaEighths<T>(T::UnpackHi16(r16, g16), T::UnpackHi16(b16, one)));
    return T::template ShiftRight16<6>(T::MulHiU16(eighths, T::Words(33555)));
}

template <class T>
void GreyOfRow(const uint8_t* pixels, int width, uint8_t* grey)
{
    ForEachPixelGroup(pixels, width, [grey](const TPixelGroup& group, int x, int count) {
        using V = typename T::V;
        alignas(32) uint8_t last[32];
        uint8_t* out = count == 32 ? grey + x : last;  // a row's last group goes through a copy
        const V zero = T::Zero();
        for (int part = 0; part < T::kPerGroup; ++part) {
            const V r = T::Channel(group, 0, part), g = T::Channel(group, 1, part), b = T::Channel(group, 2, part);
            const V low = GreyWords<T>(T::UnpackLo8(r, zero), T::UnpackLo8(g, zero), T::UnpackLo8(b, zero));
            const V high = GreyWords<T>(T::UnpackHi8(r, zero), T::UnpackHi8(g, zero), T::UnpackHi8(b, zero));
            T::Store(out + part * T::kBytes, T::PackUS16(low, high));
        }
        if (count < 32)
            std::memcpy(grey + x, last, size_t(count));
    });
}

// ---------------------------------------------------------------------------
// LBP codes, kBytes centres a time: unsigned "greater than" through the
// signed comparison of values shifted by 128, each neighbour's bit masked
// in without a branch.
template <class T>
BS_KERNEL_INLINE typename T::V LbpBit(const uint8_t* neighbour, typename T::V centre, int value)
{
    const typename T::V flipped = T::Xor(T::Load(neighbour), T::Bytes(0x80));
    return T::And(T::CmpGt8(flipped, centre), T::Bytes(value));
}

template <class T>
BS_KERNEL_INLINE void LbpCodesAt(const uint8_t* above, const uint8_t* middle, const uint8_t* below, int i,
                                 uint8_t* codes)
{
    using V = typename T::V;
    const int x = i + 1;
    const V centre = T::Xor(T::Load(middle + x), T::Bytes(0x80));
    V code = T::Or(LbpBit<T>(above + x - 1, centre, 1), LbpBit<T>(above + x, centre, 2));
    code = T::Or(code, T::Or(LbpBit<T>(above + x + 1, centre, 4), LbpBit<T>(middle + x - 1, centre, 8)));
    code = T::Or(code, T::Or(LbpBit<T>(middle + x + 1, centre, 16), LbpBit<T>(below + x - 1, centre, 32)));
    code = T::Or(code, T::Or(LbpBit<T>(below + x, centre, 64), LbpBit<T>(below + x + 1, centre, 128)));
    T::Store(codes + i, code);
}

template <class T>
void LbpCodesOfRow(const uint8_t* above, const uint8_t* middle, const uint8_t* below, int count, uint8_t* codes)
{
    if (count < T::kBytes) {
        LbpCodesPlain(above, middle, below, count, codes);
        return;
    }
    int i = 0;
    for (; i + T::kBytes <= count; i += T::kBytes)
        LbpCodesAt<T>(above, middle, below, i, codes);
    // The last centres of the row: one more vector that ends with the row
    // and computes some codes a second time.
    if (i < count)
        LbpCodesAt<T>(above, middle, below, count - T::kBytes, codes);
}

#if defined(__SSSE3__)
// Five pixels per step: one byte shuffle reverses each of the five 3-byte
// groups of a 16-byte load; the 16th byte is rewritten by the next step.
// Loads and stores stay inside the row; its last pixels go the plain way.
void RgbFromBgrOfRow(const uint8_t* bgr, int width, uint8_t* rgb)
{
    const __m128i reverse = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    const int bytes = 3 * width;
    int offset = 0;
    for (; offset + 16 <= bytes; offset += 15) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + offset));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + offset), _mm_shuffle_epi8(v, reverse));
    }
    RgbFromBgrPlain(bgr + offset, (bytes - offset) / 3, rgb + offset);
}
#else
constexpr auto RgbFromBgrOfRow = RgbFromBgrPlain;
#endif

template <class T>
const TPixelKernels& KernelsOf(const char* name)
{
    static const TPixelKernels kernels = {name, HsvBinsOfRow<T>, GreyOfRow<T>, LbpCodesOfRow<T>,
                                          RgbFromBgrOfRow};
    return kernels;
}

}  // namespace
