/* Feature plug-ins for the tests, one per FIXTURE_VARIANT:
 *   1  "mean":     needs grey; mean grey value, width, height, stride
 *   2  "both":     needs colour and grey; says which picture it got
 *   3  "negative": GetFeatureLength is -5; the process functions must not run
 *   4  "missing":  like "mean" but without the ProcessColor export
 *   5  "huge":     GetFeatureLength is 1,000,000,000; the process functions
 *                  must not run
 */
#include <stdlib.h>

#include "imaging/brimscope_plugin.h"

#if FIXTURE_VARIANT == 1 || FIXTURE_VARIANT == 4
#define FIXTURE_NAME "mean"
#elif FIXTURE_VARIANT == 2
#define FIXTURE_NAME "both"
#elif FIXTURE_VARIANT == 3
#define FIXTURE_NAME "negative"
#elif FIXTURE_VARIANT == 5
#define FIXTURE_NAME "huge"
#endif

const char* GetDescription(void) { return "Test feature " FIXTURE_NAME; }
const char* GetShortDescription(void) { return FIXTURE_NAME; }
unsigned char NeedsGrayscale(void) { return 1; }
unsigned char NeedsColor(void) { return FIXTURE_VARIANT == 2 ? 2 : 0; }

int GetFeatureLength(void)
{
#if FIXTURE_VARIANT == 2
    return 2;
#elif FIXTURE_VARIANT == 3
    return -5;
#elif FIXTURE_VARIANT == 5
    return 1000000000;
#else
    return 4;
#endif
}

/* Mean of the first channel of every pixel, read through the stride. */
#if FIXTURE_VARIANT != 3 && FIXTURE_VARIANT != 5
static double MeanOfChannel(const unsigned char* pixels, int width, int height, int stride, int bytesPerPixel)
{
    double sum = 0.0;
    int x, y;
    if (width <= 0 || height <= 0)
        return 0.0;
    for (y = 0; y < height; ++y)
        for (x = 0; x < width; ++x)
            sum += pixels[y * stride + x * bytesPerPixel];
    return sum / ((double)width * height);
}
#endif

int ProcessGrayscale(const unsigned char* pixels, int width, int height, int stride, double* values)
{
#if FIXTURE_VARIANT == 3 || FIXTURE_VARIANT == 5
    (void)pixels, (void)width, (void)height, (void)stride, (void)values;
    abort();
#elif FIXTURE_VARIANT == 2
    values[0] = 1.0; /* grey */
    values[1] = MeanOfChannel(pixels, width, height, stride, 1);
#else
    values[0] = MeanOfChannel(pixels, width, height, stride, 1);
    values[1] = width;
    values[2] = height;
    values[3] = stride;
#endif
    return 0;
}

#if FIXTURE_VARIANT != 4
int ProcessColor(const unsigned char* pixels, int width, int height, int stride, double* values)
{
#if FIXTURE_VARIANT == 3 || FIXTURE_VARIANT == 5
    (void)pixels, (void)width, (void)height, (void)stride, (void)values;
    abort();
#elif FIXTURE_VARIANT == 2
    values[0] = 3.0; /* colour */
    values[1] = MeanOfChannel(pixels, width, height, stride, 3);
#else
    values[0] = -1.0;
    (void)pixels, (void)width, (void)height, (void)stride;
#endif
    return 0;
}
#endif
