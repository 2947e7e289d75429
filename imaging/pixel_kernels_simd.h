#pragma once
// Internal to the imaging library: the vector kernels of pixel_kernels.h,
// written once over a small set of vector operations, for 16-byte (SSE2)
// and 32-byte (AVX2) vectors.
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
// The kernels take the pixels of a row 32 at a time.
constexpr int kGroup = 32;

// A group of pixels of a row split by channel: channel[c][part]
// holds channel c (red, green, blue) of the pixels part * T::kBytes
// onwards, one byte each.
template <class T>
struct TPlanes {
    typename T::V channel[3][T::kPerGroup];
};

// Calls visit(pixels, x, count) for the pixels x .. x + count - 1 of a row,
// a group at a time, with 3 * kGroup readable bytes at pixels: the last
// group of a row is copied and padded with black pixels, so nothing past the
// row is read.
template <class TVisit>
BS_KERNEL_INLINE void ForEachGroup(const uint8_t* row, int width, TVisit&& visit)
{
    uint8_t last[3 * kGroup];
    for (int x = 0; x < width; x += kGroup) {
        const int count = width - x < kGroup ? width - x : kGroup;
        const uint8_t* pixels = row + 3 * x;
        if (count < kGroup) {
            std::memset(last, 0, sizeof last);
            std::memcpy(last, pixels, size_t(3 * count));
            pixels = last;
        }
        visit(pixels, x, count);
    }
}

// The split with byte shuffles (the sets with kShuffles), for one vector
// of kBytes pixels: 16-byte lane j of the vectors holds the 48 bytes of
// the pixels 16j .. 16j + 15, spread over three registers, and each channel
// byte is picked from the register that holds it (mask bytes with the high
// bit set give 0). Byte i of a channel's lane is byte 3i + channel of the
// 48; it lies in register k at 3i + channel - 16k.
struct TSplitMasks {
    // Mask k of channel c, repeated in both 16-byte lanes.
    alignas(32) uint8_t bytes[3][3][32];

    constexpr TSplitMasks() : bytes()
    {
        for (int k = 0; k < 3; ++k)
            for (int channel = 0; channel < 3; ++channel)
                for (int i = 0; i < 32; ++i) {
                    const int at = 3 * (i % 16) + channel - 16 * k;
                    bytes[k][channel][i] = uint8_t(at >= 0 && at < 16 ? at : 128);
                }
    }
};

template <class T>
BS_KERNEL_INLINE void SplitByShuffle(const uint8_t* pixels, TPlanes<T>& planes)
{
    using V = typename T::V;
    static constexpr TSplitMasks masks;
    const V first = T::LoadLanes(pixels, 0);
    const V second = T::LoadLanes(pixels + 16, 0);
    const V third = T::LoadLanes(pixels + 32, 0);
    const auto plane = [&](int channel) {
        return T::Or(T::Or(T::Shuffle8(first, T::Load(masks.bytes[0][channel])),
                           T::Shuffle8(second, T::Load(masks.bytes[1][channel]))),
                     T::Shuffle8(third, T::Load(masks.bytes[2][channel])));
    };
    planes.channel[0][0] = plane(0);
    planes.channel[1][0] = plane(1);
    planes.channel[2][0] = plane(2);
}

// Calls visit(planes, x, count) for every group of a row (see ForEachGroup).
template <class T, class TVisit>
BS_KERNEL_INLINE void ForEachPixelGroup(const uint8_t* row, int width, TVisit&& visit)
{
    ForEachGroup(row, width, [&visit](const uint8_t* pixels, int x, int count) {
        TPlanes<T> planes;
        if constexpr (T::kShuffles)
            SplitByShuffle<T>(pixels, planes);
        else
            T::Split(pixels, planes);
        visit(planes, x, count);
    });
}

// ---------------------------------------------------------------------------
// The vector operations. Unpacking, packing and byte shuffles work within
// 16-byte lanes on both widths; every kernel unpacks and packs back in
// matching pairs, or widens the even and the odd bytes in place and joins
// them again, so the pixel order comes out as it went in.

#if defined(__SSE2__)
struct TSse2 {
    using V = __m128i;
    using F = __m128;
    static constexpr int kBytes = 16;
    static constexpr int kPerGroup = 2;  // vectors per group
    static constexpr bool kShuffles = false;

    // Splits 96 bytes of pixels without byte shuffles. Interleaving the
    // bytes of register k with those of register k + 3 (bytes i and i + 48
    // of the group) moves byte i to position 2i mod 95 (byte 95 stays).
    // Five rounds move it to 32i mod 95, so byte 3p + c (pixel p, channel
    // c) lands at p + 32c: the three planes.
    BS_KERNEL_INLINE static void Split(const uint8_t* pixels, TPlanes<TSse2>& planes)
    {
        V v[6];
        for (int k = 0; k < 6; ++k)
            v[k] = Load(pixels + 16 * k);
#pragma GCC unroll 5
        for (int round = 0; round < 5; ++round) {
            const V w0 = UnpackLo8(v[0], v[3]), w1 = UnpackHi8(v[0], v[3]);
            const V w2 = UnpackLo8(v[1], v[4]), w3 = UnpackHi8(v[1], v[4]);
            const V w4 = UnpackLo8(v[2], v[5]), w5 = UnpackHi8(v[2], v[5]);
            v[0] = w0, v[1] = w1, v[2] = w2, v[3] = w3, v[4] = w4, v[5] = w5;
        }
        for (int channel = 0; channel < 3; ++channel)
            for (int part = 0; part < kPerGroup; ++part)
                planes.channel[channel][part] = v[2 * channel + part];
    }
    BS_KERNEL_INLINE static V Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    BS_KERNEL_INLINE static void Store(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    BS_KERNEL_INLINE static V Zero() { return _mm_setzero_si128(); }
    BS_KERNEL_INLINE static V Bytes(int c) { return _mm_set1_epi8(static_cast<char>(c)); }
    BS_KERNEL_INLINE static V Words(int c) { return _mm_set1_epi16(static_cast<short>(c)); }
    BS_KERNEL_INLINE static V WordPairs(int low, int high) { return _mm_set1_epi32(int(uint32_t(high) << 16 | uint32_t(low))); }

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
    // value where a > b as unsigned bytes, else 0; both flipped first.
    BS_KERNEL_INLINE static V Flip(V a) { return Xor(a, Bytes(0x80)); }
    BS_KERNEL_INLINE static V SelectGreater(V flippedA, V flippedB, V value) { return And(CmpGt8(flippedA, flippedB), value); }

    BS_KERNEL_INLINE static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
    BS_KERNEL_INLINE static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    BS_KERNEL_INLINE static V MulLo16(V a, V b) { return _mm_mullo_epi16(a, b); }
    BS_KERNEL_INLINE static V MinU16(V a, V b) { return _mm_sub_epi16(a, _mm_subs_epu16(a, b)); }  // (SSE2 has no unsigned word minimum)
    BS_KERNEL_INLINE static V MulHiU16(V a, V b) { return _mm_mulhi_epu16(a, b); }
    BS_KERNEL_INLINE static V CmpGt16(V a, V b) { return _mm_cmpgt_epi16(a, b); }  // signed
    template <int n> BS_KERNEL_INLINE static V ShiftLeft16(V a) { return _mm_slli_epi16(a, n); }
    template <int n> BS_KERNEL_INLINE static V ShiftRight16(V a) { return _mm_srli_epi16(a, n); }
    BS_KERNEL_INLINE static V Madd16(V a, V b) { return _mm_madd_epi16(a, b); }
    BS_KERNEL_INLINE static V Add32(V a, V b) { return _mm_add_epi32(a, b); }
    template <int n> BS_KERNEL_INLINE static V ShiftLeft32(V a) { return _mm_slli_epi32(a, n); }
    template <int n> BS_KERNEL_INLINE static V ShiftRight32(V a) { return _mm_srli_epi32(a, n); }

    BS_KERNEL_INLINE static V UnpackLo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
    BS_KERNEL_INLINE static V UnpackHi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
    BS_KERNEL_INLINE static V UnpackLo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    BS_KERNEL_INLINE static V UnpackHi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    BS_KERNEL_INLINE static V PackS32(V a, V b) { return _mm_packs_epi32(a, b); }
    BS_KERNEL_INLINE static V PackUS16(V a, V b) { return _mm_packus_epi16(a, b); }
    BS_KERNEL_INLINE static V PackS16(V a, V b) { return _mm_packs_epi16(a, b); }
    // Unsigned bytes of a times signed bytes of b, the products of each
    // pair of bytes added into their word (without the saturation of the
    // SSSE3 instruction, which the callers never reach).
    BS_KERNEL_INLINE static V MaddUbs(V a, V b)
    {
        const V evenA = _mm_and_si128(a, Words(0x00FF)), oddA = _mm_srli_epi16(a, 8);
        const V evenB = _mm_srai_epi16(_mm_slli_epi16(b, 8), 8), oddB = _mm_srai_epi16(b, 8);
        return _mm_add_epi16(_mm_mullo_epi16(evenA, evenB), _mm_mullo_epi16(oddA, oddB));
    }

    BS_KERNEL_INLINE static F ToFloat(V a) { return _mm_cvtepi32_ps(a); }
    BS_KERNEL_INLINE static V Truncate(F a) { return _mm_cvttps_epi32(a); }
    BS_KERNEL_INLINE static F DivF(F a, F b) { return _mm_div_ps(a, b); }
};
#endif

#if defined(__AVX2__)
struct TAvx2 {
    using V = __m256i;
    using F = __m256;
    static constexpr int kBytes = 32;
    static constexpr int kPerGroup = 1;
    static constexpr bool kShuffles = true;

    // 16 bytes at p + 48 j into lane j, the top lane's from back bytes
    // earlier.
    BS_KERNEL_INLINE static V LoadLanes(const uint8_t* p, int back)
    {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48 - back)), 1);
    }
    BS_KERNEL_INLINE static V EachLane(__m128i bytes) { return _mm256_broadcastsi128_si256(bytes); }
    BS_KERNEL_INLINE static V TopLaneFrom(V all, V top) { return _mm256_blend_epi32(all, top, 0xF0); }
    BS_KERNEL_INLINE static V Shuffle8(V a, V mask) { return _mm256_shuffle_epi8(a, mask); }
    BS_KERNEL_INLINE static V Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    BS_KERNEL_INLINE static void Store(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    BS_KERNEL_INLINE static V Zero() { return _mm256_setzero_si256(); }
    BS_KERNEL_INLINE static V Bytes(int c) { return _mm256_set1_epi8(static_cast<char>(c)); }
    BS_KERNEL_INLINE static V Words(int c) { return _mm256_set1_epi16(static_cast<short>(c)); }
    BS_KERNEL_INLINE static V WordPairs(int low, int high) { return _mm256_set1_epi32(int(uint32_t(high) << 16 | uint32_t(low))); }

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
    BS_KERNEL_INLINE static V Flip(V a) { return Xor(a, Bytes(0x80)); }
    BS_KERNEL_INLINE static V SelectGreater(V flippedA, V flippedB, V value) { return And(CmpGt8(flippedA, flippedB), value); }

    BS_KERNEL_INLINE static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    BS_KERNEL_INLINE static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    BS_KERNEL_INLINE static V MulLo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    BS_KERNEL_INLINE static V MinU16(V a, V b) { return _mm256_min_epu16(a, b); }
    BS_KERNEL_INLINE static V MulHiU16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    BS_KERNEL_INLINE static V CmpGt16(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
    template <int n> BS_KERNEL_INLINE static V ShiftLeft16(V a) { return _mm256_slli_epi16(a, n); }
    template <int n> BS_KERNEL_INLINE static V ShiftRight16(V a) { return _mm256_srli_epi16(a, n); }
    BS_KERNEL_INLINE static V Madd16(V a, V b) { return _mm256_madd_epi16(a, b); }
    BS_KERNEL_INLINE static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
    template <int n> BS_KERNEL_INLINE static V ShiftLeft32(V a) { return _mm256_slli_epi32(a, n); }
    template <int n> BS_KERNEL_INLINE static V ShiftRight32(V a) { return _mm256_srli_epi32(a, n); }

    BS_KERNEL_INLINE static V UnpackLo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    BS_KERNEL_INLINE static V UnpackHi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
    BS_KERNEL_INLINE static V PackS32(V a, V b) { return _mm256_packs_epi32(a, b); }
    BS_KERNEL_INLINE static V PackUS16(V a, V b) { return _mm256_packus_epi16(a, b); }
    BS_KERNEL_INLINE static V PackS16(V a, V b) { return _mm256_packs_epi16(a, b); }
    BS_KERNEL_INLINE static V MaddUbs(V a, V b) { return _mm256_maddubs_epi16(a, b); }

    BS_KERNEL_INLINE static F ToFloat(V a) { return _mm256_cvtepi32_ps(a); }
    BS_KERNEL_INLINE static V Truncate(F a) { return _mm256_cvttps_epi32(a); }
    BS_KERNEL_INLINE static F DivF(F a, F b) { return _mm256_div_ps(a, b); }
};
#endif


// ---------------------------------------------------------------------------
// HSV bins, kBytes pixels a time, with the integer results of the plain
// computation.
//
// In bytes:
// - max, min and the middle value of R, G, B. |numerator| is always middle
//   - min, and the numerator is negative exactly when the minimum is the
//   channel after the deciding one (blue: red, green: blue, red: green);
//   where the two are equal the numerator is 0 and its sign does not count.
// - the saturation level: S = delta * 255 / max reaches 64 exactly when
//   delta > max / 4 and 128 exactly when delta > max / 2 (integer halves
//   and quarters, for every delta >= 1); 192 exactly when 85 delta - 64 max
//   >= 0, worked out in 16-bit words.
// In 16-bit words, the even and the odd pixels apart, each byte widened to
// the word it sits in (masked or shifted, no byte shuffles), and the two
// halves of the hue joined again the same way:
// - term / delta through a single-precision division of 60 |numerator| by
//   delta, both exact integers below 2^14: a quotient that is not an
//   integer lies at least 1 / 255 from the next one, far more than the
//   rounding error, so truncating it gives the integer quotient; its sign
//   comes from a mask of 0x00FF, as (q ^ 255) - 255 = -q;
// - the hue level (h * 255 / 360) / 16 = h * 17 / 384 as (h * 2900) >> 16,
//   which gives the same integer for every h from 0 to 359.
template <class T>
BS_KERNEL_INLINE typename T::V HueLevel16(typename T::V magnitude, typename T::V divisor, typename T::V sector,
                                          typename T::V negative)
{
    using V = typename T::V;
    using F = typename T::F;
    const V lowWords = T::WordPairs(0xFFFF, 0);
    const V numerator = T::MulLo16(magnitude, T::Words(60));
    const F even = T::DivF(T::ToFloat(T::And(numerator, lowWords)), T::ToFloat(T::And(divisor, lowWords)));
    const F odd = T::DivF(T::ToFloat(T::template ShiftRight32<16>(numerator)),
                          T::ToFloat(T::template ShiftRight32<16>(divisor)));
    V quotient = T::Or(T::Truncate(even), T::template ShiftLeft32<16>(T::Truncate(odd)));
    quotient = T::Sub16(T::Xor(quotient, negative), negative);
    // A negative degree, read as an unsigned word, is larger than itself
    // plus 360; any other is smaller.
    const V degree = T::Add16(sector, quotient);
    return T::MulHiU16(T::MinU16(degree, T::Add16(degree, T::Words(360))), T::Words(2900));
}

// The bytes of the even and of the odd pixels, each in its 16-bit word.
template <class T>
BS_KERNEL_INLINE typename T::V EvenBytes(typename T::V v)
{
    return T::And(v, T::Words(0x00FF));
}

template <class T>
BS_KERNEL_INLINE typename T::V OddBytes(typename T::V v)
{
    return T::template ShiftRight16<8>(v);
}

// -1 where 85 delta < 64 max (S below 192), else 0.
template <class T>
BS_KERNEL_INLINE typename T::V BelowThreeQuarters(typename T::V delta, typename T::V max)
{
    using V = typename T::V;
    const V zero = T::Zero();
    const V weights = T::WordPairs(85 | (0xC0 << 8), 85 | (0xC0 << 8));  // bytes 85, -64
    const V low = T::MaddUbs(T::UnpackLo8(delta, max), weights);
    const V high = T::MaddUbs(T::UnpackHi8(delta, max), weights);
    return T::PackS16(T::CmpGt16(zero, low), T::CmpGt16(zero, high));
}

template <class T>
BS_KERNEL_INLINE typename T::V HsvBins(typename T::V r, typename T::V g, typename T::V b)
{
    using V = typename T::V;
    const V zero = T::Zero();
    const V maxRedGreen = T::MaxU8(r, g), minRedGreen = T::MinU8(r, g);
    const V max = T::MaxU8(maxRedGreen, b);
    const V min = T::MinU8(minRedGreen, b);
    const V middle = T::MaxU8(minRedGreen, T::MinU8(maxRedGreen, b));
    const V magnitude = T::Sub8(middle, min);
    const V delta = T::Sub8(max, min);

    // The last of R, G, B that holds the maximum decides the hue:
    // blue: R - G from 240, green: B - R from 120, red: G - B from 0.
    const V blue = T::CmpEq8(b, max);
    const V green = T::AndNot(blue, T::CmpEq8(g, max));
    const V blueOrGreen = T::Or(blue, green);
    const V isNegative = T::Or(T::Or(T::And(blue, T::CmpEq8(r, min)), T::And(green, T::CmpEq8(b, min))),
                               T::AndNot(blueOrGreen, T::CmpEq8(g, min)));
    const V sector = T::Or(T::And(blue, T::Bytes(240)), T::And(green, T::Bytes(120)));
    const V grey = T::CmpEq8(delta, zero);
    const V divisor = T::MaxU8(delta, T::Bytes(1));  // grey pixels are masked below

    const V hueEven = HueLevel16<T>(EvenBytes<T>(magnitude), EvenBytes<T>(divisor), EvenBytes<T>(sector),
                                    EvenBytes<T>(isNegative));
    const V hueOdd = HueLevel16<T>(OddBytes<T>(magnitude), OddBytes<T>(divisor), OddBytes<T>(sector),
                                   OddBytes<T>(isNegative));
    // Both levels are below 16: 16 * level fits the byte.
    const V hue = T::template ShiftLeft16<4>(T::Or(hueEven, T::template ShiftLeft16<8>(hueOdd)));

    // 3 - (the thresholds 64, 128, 192 that S stays below), times 4.
    const V belowQuarter = T::CmpEq8(T::SubsU8(delta, T::And(T::template ShiftRight16<2>(max), T::Bytes(0x3F))), zero);
    const V belowHalf = T::CmpEq8(T::SubsU8(delta, T::And(T::template ShiftRight16<1>(max), T::Bytes(0x7F))), zero);
    const V below = T::Add8(T::Add8(belowQuarter, belowHalf), BelowThreeQuarters<T>(delta, max));  // -3 .. 0
    const V saturation = T::Add8(T::Bytes(12), T::Add8(T::Add8(below, below), T::Add8(below, below)));

    const V colour = T::AndNot(grey, T::Add8(hue, saturation));
    const V valueLevel = T::And(T::template ShiftRight16<6>(max), T::Bytes(3));
    return T::Add8(colour, valueLevel);
}

template <class T>
void HsvBinsOfRow(const uint8_t* pixels, int width, uint8_t* bins)
{
    ForEachPixelGroup<T>(pixels, width, [bins](const TPlanes<T>& planes, int x, int) {
        for (int part = 0; part < T::kPerGroup; ++part)
            T::Store(bins + x + part * T::kBytes,
                     HsvBins<T>(planes.channel[0][part], planes.channel[1][part], planes.channel[2][part]));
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

// Grey from the channel planes (the sets without byte shuffles).
template <class T>
BS_KERNEL_INLINE void GreyOfRowByPlanes(const uint8_t* pixels, int width, uint8_t* grey)
{
    ForEachPixelGroup<T>(pixels, width, [grey](const TPlanes<T>& planes, int x, int count) {
        using V = typename T::V;
        alignas(32) uint8_t last[kGroup];
        uint8_t* out = count == kGroup ? grey + x : last;  // a row's last group goes through a copy
        const V zero = T::Zero();
        for (int part = 0; part < T::kPerGroup; ++part) {
            const V r = planes.channel[0][part], g = planes.channel[1][part], b = planes.channel[2][part];
            const V low = GreyWords<T>(T::UnpackLo8(r, zero), T::UnpackLo8(g, zero), T::UnpackLo8(b, zero));
            const V high = GreyWords<T>(T::UnpackHi8(r, zero), T::UnpackHi8(g, zero), T::UnpackHi8(b, zero));
            T::Store(out + part * T::kBytes, T::PackUS16(low, high));
        }
        if (count < kGroup)
            std::memcpy(grey + x, last, size_t(count));
    });
}

// Grey with byte shuffles, without channel planes: one shuffle turns four
// pixels of a 16-byte lane into their (R, G) and (B, 0) word pairs, and the
// constant 1 fills in (B, 1). Lane j of the four registers of a group holds
// the pixels 16j + 4k .. 16j + 4k + 3 (register k), so that packing them
// gives the pixel order back. The top lane of the last register is read
// from 4 bytes earlier, to stay inside the group.
template <class T>
BS_KERNEL_INLINE void GreyOfRowByShuffle(const uint8_t* pixels, int width, uint8_t* grey)
{
    using V = typename T::V;
    constexpr int8_t Z = -128;
    const V redGreen = T::EachLane(_mm_setr_epi8(0, Z, 1, Z, 3, Z, 4, Z, 6, Z, 7, Z, 9, Z, 10, Z));
    const V blue = T::EachLane(_mm_setr_epi8(2, Z, Z, Z, 5, Z, Z, Z, 8, Z, Z, Z, 11, Z, Z, Z));
    const V redGreenLast =
        T::TopLaneFrom(redGreen, T::EachLane(_mm_setr_epi8(4, Z, 5, Z, 7, Z, 8, Z, 10, Z, 11, Z, 13, Z, 14, Z)));
    const V blueLast =
        T::TopLaneFrom(blue, T::EachLane(_mm_setr_epi8(6, Z, Z, Z, 9, Z, Z, Z, 12, Z, Z, Z, 15, Z, Z, Z)));
    const V one = T::WordPairs(0, 1);
    const auto eighths = [&](const uint8_t* lanes, int back, V redGreenMask, V blueMask) {
        const V v = T::LoadLanes(lanes, back);
        return LumaEighths<T>(T::Shuffle8(v, redGreenMask), T::Or(T::Shuffle8(v, blueMask), one));
    };
    ForEachGroup(pixels, width, [&](const uint8_t* group, int x, int count) {
        const V first = T::PackS32(eighths(group, 0, redGreen, blue), eighths(group + 12, 0, redGreen, blue));
        const V second =
            T::PackS32(eighths(group + 24, 0, redGreen, blue), eighths(group + 36, 4, redGreenLast, blueLast));
        const V words = T::Words(33555);
        const V values = T::PackUS16(T::template ShiftRight16<6>(T::MulHiU16(first, words)),
                                     T::template ShiftRight16<6>(T::MulHiU16(second, words)));
        if (count == kGroup) {
            T::Store(grey + x, values);
        } else {
            alignas(32) uint8_t last[kGroup];
            T::Store(last, values);
            std::memcpy(grey + x, last, size_t(count));
        }
    });
}

template <class T>
void GreyOfRow(const uint8_t* pixels, int width, uint8_t* grey)
{
    if constexpr (T::kShuffles)
        GreyOfRowByShuffle<T>(pixels, width, grey);
    else
        GreyOfRowByPlanes<T>(pixels, width, grey);
}

// ---------------------------------------------------------------------------
// LBP codes, kBytes centres a time, each neighbour's bit selected without a
// branch: where the set has no unsigned byte comparison, through the signed
// comparison of values shifted by 128 (flipped).
template <class T>
BS_KERNEL_INLINE typename T::V LbpBit(const uint8_t* neighbour, typename T::V centre, int value)
{
    return T::SelectGreater(T::Flip(T::Load(neighbour)), centre, T::Bytes(value));
}

template <class T>
BS_KERNEL_INLINE void LbpCodesAt(const uint8_t* above, const uint8_t* middle, const uint8_t* below, int i,
                                 uint8_t* codes)
{
    using V = typename T::V;
    const int x = i + 1;
    const V centre = T::Flip(T::Load(middle + x));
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
