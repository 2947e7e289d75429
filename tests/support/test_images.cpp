/*
 * Makes test pictures in memory, solid ones and photo-like ones fixed by a seed, and writes them
 * to disk through FreeImage. FillPhotoLike first draws corner colours, shapes, waves and noise
 * grids from one TRandom, then goes over the pixels, blending in the shapes and adding texture and
 * noise. The order of the draws is part of the result: one more or one fewer changes what follows
 * for the same seed.
 */
#include "tests/support/test_images.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace {

// A small generator of our own, so that a seed gives the same picture with
// every standard library.
class TRandom {
public:
    explicit TRandom(unsigned seed) : state(0x9E3779B97F4A7C15ull ^ (uint64_t(seed) * 0xD1B54A32D192ED03ull)) {}

    uint64_t Next()
    {
        // Only the state moves on, by a fixed odd step with 64-bit wraparound; the scrambling
        // works on a copy. The state therefore runs through all 2^64 values before it repeats.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [0, 1).
    double Uniform() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // Uniform() keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53
    // (9007199254740992), so it stays below 1.
    double Uniform(double low, double high) { return low + (high - low) * Uniform(); }
    int Below(int n) { return n > 0 ? int(Next() % uint64_t(n)) : 0; }

private:
    uint64_t state;
};

struct TColor {
    double r, g, b;
};

TColor RandomColor(TRandom& random)
{
    // Braces fix the evaluation from left to right, so red, green and blue take their draws in the
    // same order with every compiler; function arguments would not.
    return {random.Uniform(0, 255), random.Uniform(0, 255), random.Uniform(0, 255)};
}

unsigned char ClampByte(double v)
{
    if (v <= 0.0)
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<unsigned char>(std::lround(v));
}

// FillPhotoLike casts Below(3) to this type: a fourth kind needs a new count there, and another
// order gives other pictures for the same seeds.
enum class TShapeKind { Disc, Box, Stripe };

struct TShape {
    TShapeKind kind;
    double cx, cy, rx, ry;  // centre and half sizes
    double angle;           // stripes: direction
    TColor color;
    double opacity;
    double softness;        // edge width in pixels
};

// Coverage of a shape at a point, 0 to 1, with a soft edge.
double Coverage(const TShape& shape, double x, double y)
{
    double distance = 0.0;  // negative inside, in pixels from the edge
    switch (shape.kind) {
    case TShapeKind::Disc: {
        double dx = (x - shape.cx) / shape.rx;
        double dy = (y - shape.cy) / shape.ry;
        double r = std::sqrt(dx * dx + dy * dy);
        // r is 1 on the edge. Scaled by the smaller half size, the result is exact for a circle
        // (radius 10, point 12 from the centre: r = 1.2, distance 2) and approximate for an
        // ellipse.
        distance = (r - 1.0) * std::min(shape.rx, shape.ry);
        break;
    }
    case TShapeKind::Box:
        // Negative only when the point is inside on both axes; the larger excess counts, so
        // corners stay square.
        distance = std::max(std::fabs(x - shape.cx) - shape.rx, std::fabs(y - shape.cy) - shape.ry);
        break;
    case TShapeKind::Stripe: {
        // The unit normal of the stripe's direction. Distance is measured across the stripe only,
        // so it has no ends and rx plays no part.
        double nx = -std::sin(shape.angle), ny = std::cos(shape.angle);
        distance = std::fabs((x - shape.cx) * nx + (y - shape.cy) * ny) - shape.ry;
        break;
    }
    }
    // The edge itself is half covered. With softness 4, a point 2 pixels inside gives 1 and one 2
    // pixels outside gives 0. Softness must be above 0; FillPhotoLike draws at least 0.8.
    double t = 0.5 - distance / shape.softness;
    return std::clamp(t, 0.0, 1.0);
}

// Smooth random texture: random values on a grid of the given cell size,
// interpolated with a smooth step (leaves, grass, clouds at several scales).
class TValueNoise {
public:
    TValueNoise(TRandom& random, int width, int height, double cell)
        : cell(cell), columns(int(width / cell) + 3), rows(int(height / cell) + 3)
    {
        // At also reads the column and row after the cell of its point, so the grid needs spare
        // ones. Width 100 and cell 48 give 5 columns, and x = 99 uses columns 2 and 3.
        values.resize(size_t(columns) * size_t(rows));
        for (double& v : values)
            v = random.Uniform(-1.0, 1.0);
    }
    double At(double x, double y) const
    {
        double gx = x / cell, gy = y / cell;
        // Truncation finds the right cell only for coordinates of 0 or more, which the pixel loop
        // supplies.
        int ix = int(gx), iy = int(gy);
        double tx = Smooth(gx - ix), ty = Smooth(gy - iy);
        double a = Value(ix, iy), b = Value(ix + 1, iy);
        double c = Value(ix, iy + 1), d = Value(ix + 1, iy + 1);
        return (1 - ty) * ((1 - tx) * a + tx * b) + ty * ((1 - tx) * c + tx * d);
    }

private:
    // The slope is 0 at both ends, so neighbouring cells join without a crease; 0.25 becomes
    // 0.15625.
    static double Smooth(double t) { return t * t * (3 - 2 * t); }
    double Value(int x, int y) const { return values[size_t(y) * size_t(columns) + size_t(x)]; }
    double cell;
    int columns, rows;
    std::vector<double> values;
};

}  // namespace

void FillSolid(TImageColor& image, int width, int height, unsigned char red, unsigned char green,
               unsigned char blue)
{
    image.Allocate(width, height, true);
    unsigned char* data = image.GetData();
    for (int y = 0; y < image.GetHeight(); ++y) {
        unsigned char* row = data + size_t(y) * size_t(image.GetStride());
        for (int x = 0; x < image.GetWidth(); ++x) {
            row[3 * x] = red;
            row[3 * x + 1] = green;
            row[3 * x + 2] = blue;
        }
    }
}

void FillPhotoLike(TImageColor& image, int width, int height, unsigned seed)
{
    image.Allocate(width, height, true);
    width = image.GetWidth();
    height = image.GetHeight();
    if (width <= 0 || height <= 0)
        return;
    TRandom random(seed);

    // Background: a bilinear blend of four corner colours (sky, ground ...).
    TColor corner[4] = {RandomColor(random), RandomColor(random), RandomColor(random), RandomColor(random)};

    // A handful of shapes of different kinds, sizes and sharpness.
    const double size = std::max(width, height);
    std::vector<TShape> shapes;
    int count = 6 + random.Below(7);
    for (int i = 0; i < count; ++i) {
        TShape shape;
        shape.kind = static_cast<TShapeKind>(random.Below(3));
        shape.cx = random.Uniform(-0.1, 1.1) * width;
        shape.cy = random.Uniform(-0.1, 1.1) * height;
        shape.rx = random.Uniform(0.03, 0.25) * size;
        // Either branch takes one draw, so the kind does not shift the later ones.
        shape.ry = shape.kind == TShapeKind::Stripe ? random.Uniform(0.005, 0.03) * size
                                                    : random.Uniform(0.03, 0.25) * size;
        shape.angle = random.Uniform(0.0, 3.14159265358979);
        shape.color = RandomColor(random);
        shape.opacity = random.Uniform(0.5, 1.0);
        shape.softness = random.Uniform(0.8, 6.0);
        shapes.push_back(shape);
    }

    // Fine texture (foliage, fabric): a few sine patterns of low amplitude.
    struct TWave {
        double fx, fy, phase, amplitude;
    } waves[3];
    for (TWave& wave : waves) {
        wave.fx = random.Uniform(-0.4, 0.4);
        wave.fy = random.Uniform(-0.4, 0.4);
        wave.phase = random.Uniform(0.0, 6.28318530717959);
        wave.amplitude = random.Uniform(1.0, 4.0);
    }
    // Texture at several scales, stronger in the fine ones, as in foliage.
    struct TLayer {
        TValueNoise noise;
        double amplitude;
    };
    std::vector<TLayer> layers;
    for (double cell : {48.0, 16.0, 6.0, 2.5, 1.3})
        layers.push_back({TValueNoise(random, width, height, cell), random.Uniform(8.0, 16.0)});
    const double noise = random.Uniform(3.0, 7.0);  // sensor noise amplitude

    unsigned char* data = image.GetData();
    for (int y = 0; y < height; ++y) {
        // 0 in the top row, 1 in the bottom row. A single row would divide by zero and takes 0
        // instead.
        double v = height > 1 ? double(y) / (height - 1) : 0.0;
        unsigned char* row = data + size_t(y) * size_t(image.GetStride());
        for (int x = 0; x < width; ++x) {
            double u = width > 1 ? double(x) / (width - 1) : 0.0;
            double c[3];
            const double* top0 = &corner[0].r;
            const double* top1 = &corner[1].r;
            const double* bottom0 = &corner[2].r;
            const double* bottom1 = &corner[3].r;
            for (int k = 0; k < 3; ++k)
                c[k] = (1 - v) * ((1 - u) * top0[k] + u * top1[k]) + v * ((1 - u) * bottom0[k] + u * bottom1[k]);
            // Shapes are painted in list order, later ones over earlier ones. A channel of 100
            // under a colour of 200 at a = 0.25 becomes 125.
            for (const TShape& shape : shapes) {
                double a = Coverage(shape, x + 0.5, y + 0.5) * shape.opacity;
                if (a <= 0.0)
                    continue;
                const double* s = &shape.color.r;
                for (int k = 0; k < 3; ++k)
                    c[k] += a * (s[k] - c[k]);
            }
            // One sum serves all three channels, so the texture shifts brightness rather than
            // colour.
            double texture = 0.0;
            for (const TWave& wave : waves)
                texture += wave.amplitude * std::sin(wave.fx * x + wave.fy * y + wave.phase);
            for (const TLayer& layer : layers)
                texture += layer.amplitude * layer.noise.At(x, y);
            for (int k = 0; k < 3; ++k) {
                // Triangular noise, partly shared by the channels like luminance noise.
                double shared = random.Uniform() + random.Uniform() - 1.0;
                double own = random.Uniform() - 0.5;
                row[3 * x + k] = ClampByte(c[k] + texture + noise * (shared + 0.5 * own));
            }
        }
    }
}

bool SaveColorImage(const TImageColor& image, const std::string& path, int jpegQuality)
{
    FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(path.c_str());
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsWriting(format))
        return false;
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    if (width <= 0 || height <= 0 || !image.GetData())
        return false;
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK,
                                          FI_RGBA_BLUE_MASK);
    if (!bitmap)
        return false;
    // FreeImage keeps the bottom row first and, on little-endian machines,
    // each pixel as blue, green, red.
    for (int y = 0; y < height; ++y) {
        const unsigned char* source = image.GetData() + size_t(y) * size_t(image.GetStride());
        BYTE* target = FreeImage_GetScanLine(bitmap, height - 1 - y);
        for (int x = 0; x < width; ++x) {
            target[3 * x + FI_RGBA_RED] = source[3 * x];
            target[3 * x + FI_RGBA_GREEN] = source[3 * x + 1];
            target[3 * x + FI_RGBA_BLUE] = source[3 * x + 2];
        }
    }
    int flags = 0;
    // For JPEG the flags carry the quality. 0 would select FreeImage's default instead, hence the
    // lower bound of 1.
    if (format == FIF_JPEG)
        flags = std::clamp(jpegQuality, 1, 100);
    BOOL saved = FreeImage_Save(format, bitmap, path.c_str(), flags);
    FreeImage_Unload(bitmap);
    return saved != FALSE;
}

// Saves a real 16 x 16 JPEG, then overwrites the size in its header, so the file claims dimensions
// its image data does not have. The path needs a JPEG extension, since SaveColorImage picks the
// format from it.
bool SaveJpegClaimingSize(const std::string& path, int width, int height)
{
    TImageColor small;
    FillSolid(small, 16, 16, 90, 90, 90);
    if (!SaveColorImage(small, path, 90))
        return false;
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The start-of-frame marker (baseline or progressive): length, precision,
    // then height and width, big-endian.
    for (size_t i = 2; i + 9 < bytes.size(); ++i) {
        const unsigned char marker = static_cast<unsigned char>(bytes[i + 1]);
        if (static_cast<unsigned char>(bytes[i]) != 0xFF || (marker != 0xC0 && marker != 0xC2))
            continue;
        // Each side has 16 bits: 40000 is 0x9C40, stored as 0x9C, 0x40. Above 65535 the upper bits
        // are lost.
        bytes[i + 5] = char(height >> 8);
        bytes[i + 6] = char(height & 0xFF);
        bytes[i + 7] = char(width >> 8);
        bytes[i + 8] = char(width & 0xFF);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        return bool(out);
    }
    return false;
}
