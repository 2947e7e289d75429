#pragma once
// Pictures made in code for the tests and benchmarks, and writing them to
// image files through FreeImage.

#include <string>

class TImageColor;

// Every pixel the same colour.
void FillSolid(TImageColor& image, int width, int height, unsigned char red,
               unsigned char green, unsigned char blue);
// A photo-like picture: smooth gradients, a few shapes and sensor-like
// noise, the same for the same seed.
void FillPhotoLike(TImageColor& image, int width, int height, unsigned seed);
// Writes the picture; the format follows the extension (.jpg/.jpeg, .png,
// .bmp, .tif). JPEG uses the given quality. Returns false when writing fails.
bool SaveColorImage(const TImageColor& image, const std::string& path, int jpegQuality = 90);
// A small JPEG whose frame header claims width x height pixels (a few
// hundred bytes that would decode to gigabytes). Returns false when writing
// fails.
bool SaveJpegClaimingSize(const std::string& path, int width, int height);
