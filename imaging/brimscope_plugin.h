/*
 * Brimscope feature plug-ins.
 *
 * A feature plug-in is a shared library that computes one feature (a
 * fixed-length array of doubles) from a picture. Brimscope loads every file
 * of its working directory whose name begins with "Feature" and contains
 * ".so" somewhere after that (for example "FeatureEdges.so"), once at
 * start-up, and never unloads it. The library must export the seven plain C
 * functions below under exactly these names. A library that does not load
 * or lacks one of them is skipped with a message on standard error.
 *
 * Pictures are handed over in place, in Brimscope's own layout:
 *   - Row 0 is the top row; rows follow each other downwards, and row y
 *     starts at pixels + y * stride.
 *   - stride is a multiple of 4 and at least the bytes of a row's pixels;
 *     the bytes after a row's pixels are padding: never rely on them.
 *   - Grey pictures: one byte per pixel (0 black .. 255 white); pixel (x, y)
 *     is pixels[y * stride + x].
 *   - Colour pictures: three bytes per pixel in the order red, green, blue;
 *     pixel (x, y) starts at pixels[y * stride + 3 * x].
 *   - The picture is a whole image or a rectangle cut out of one (a segment).
 *     width or height may be 0 (for example when an image file no longer
 *     loads); pixels may then be a null pointer.
 *
 * Text is narrow 8-bit, NUL-terminated.
 *
 * Build example (from plain C):
 *   gcc -shared -fPIC -O2 -o FeatureEdges.so feature_edges.c
 */
#ifndef BRIMSCOPE_PLUGIN_H
#define BRIMSCOPE_PLUGIN_H

#if defined(__GNUC__)
#define BRIMSCOPE_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define BRIMSCOPE_PLUGIN_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A longer description of the feature. Required, but never called. */
BRIMSCOPE_PLUGIN_EXPORT const char* GetDescription(void);

/* The feature's name, as used in commands (updatefeature(image, "name")) and
 * as the name of every vector it computes. Called once at start-up; the text
 * is copied at once and never freed, so return a string constant. Commands
 * are lower-cased, so use lower-case names. */
BRIMSCOPE_PLUGIN_EXPORT const char* GetShortDescription(void);

/* Non-zero when the feature wants the grey picture. Called once. */
BRIMSCOPE_PLUGIN_EXPORT unsigned char NeedsGrayscale(void);

/* Non-zero when the feature wants the colour picture (this wins when both
 * are non-zero). Called once. */
BRIMSCOPE_PLUGIN_EXPORT unsigned char NeedsColor(void);

/* The number of doubles the feature produces. Called before every
 * computation. A negative answer is taken as 0: the vector gets no values
 * and the process function is not called. */
BRIMSCOPE_PLUGIN_EXPORT int GetFeatureLength(void);

/* Computes the feature of a grey picture (layout above) into values, which
 * holds exactly as many doubles as GetFeatureLength returned just before.
 * Values the function does not write keep their previous contents (zeros
 * for a new vector). The result is ignored. */
BRIMSCOPE_PLUGIN_EXPORT int ProcessGrayscale(const unsigned char* pixels, int width, int height,
                                             int stride, double* values);

/* The same for a colour picture (three bytes red, green, blue per pixel). */
BRIMSCOPE_PLUGIN_EXPORT int ProcessColor(const unsigned char* pixels, int width, int height,
                                         int stride, double* values);

#ifdef __cplusplus
}
#endif

#endif /* BRIMSCOPE_PLUGIN_H */
