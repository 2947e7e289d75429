#pragma once
// Features: named computations that turn a picture into a feature vector.

#include <cstdint>
#include <string>
#include <vector>

class TImageColor;
class TImageGrayscale;
class TFeatureVector;

// A rectangle of a picture in pixels: left column, top row, width, height.
struct TPixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class TFeature {
public:
    virtual ~TFeature();
    // Default: the vector's length becomes 0; its name is left unchanged.
    virtual void ProcessColor(const TImageColor& image, TFeatureVector& vector);
    virtual void ProcessGrayscale(const TImageGrayscale& image, TFeatureVector& vector);
    // The number of values the feature's vectors hold (what a stored vector
    // of it must hold); the default computes none.
    virtual int GetFeatureLength() const { return 0; }

    // Computes the feature of each rectangle of the picture into the vector
    // at the same position, in order, exactly as ProcessColor (or
    // ProcessGrayscale) on the rectangle's crop gives it: the rectangle is
    // clipped to the picture (TImageColor::CropTo), and one that covers the
    // whole picture is computed on the picture itself. The built-in features
    // work on the picture in place and share the work of each pixel between
    // the rectangles; the default crops every rectangle.
    virtual void ProcessColorRects(const TImageColor& image, const std::vector<TPixelRect>& rects,
                                   const std::vector<TFeatureVector*>& vectors);
    virtual void ProcessGrayscaleRects(const TImageGrayscale& image,
                                       const std::vector<TPixelRect>& rects,
                                       const std::vector<TFeatureVector*>& vectors);

    std::string GetName() const { return name; }
    bool NeedsGrayscale() const { return needsGrayscale; }
    bool NeedsColor() const { return needsColor; }

protected:
    TFeature() = default;
    TFeature(const TFeature&) = delete;
    TFeature& operator=(const TFeature&) = delete;

    std::string name;
    bool needsGrayscale = false;
    bool needsColor = false;
};

// "hsv": 16 hue x 4 saturation x 4 value levels, fractions of the pixels.
class TFeatureHsv : public TFeature {
public:
    TFeatureHsv();
    void ProcessColor(const TImageColor& image, TFeatureVector& vector) override;
    void ProcessColorRects(const TImageColor& image, const std::vector<TPixelRect>& rects,
                           const std::vector<TFeatureVector*>& vectors) override;
    int GetFeatureLength() const override { return 256; }

private:
    std::vector<uint8_t> bins;  // scratch: the bin of every pixel
};

// "lbp": 8-neighbour local binary patterns, fractions of the interior pixels.
class TFeatureLbp : public TFeature {
public:
    TFeatureLbp();
    void ProcessGrayscale(const TImageGrayscale& image, TFeatureVector& vector) override;
    void ProcessGrayscaleRects(const TImageGrayscale& image, const std::vector<TPixelRect>& rects,
                               const std::vector<TFeatureVector*>& vectors) override;
    int GetFeatureLength() const override { return 256; }

private:
    std::vector<uint8_t> codes;  // scratch: the code of every interior pixel
};

// A feature computed by a plug-in library of the working directory (see
// imaging/brimscope_plugin.h for the seven exports).
class TFeaturePlugin : public TFeature {
public:
    using DescriptionProc = const char* (*)();
    using FlagProc = unsigned char (*)();
    using LengthProc = int (*)();
    using ProcessProc = int (*)(const unsigned char* pixels, int width, int height, int stride,
                                double* values);

    // The longest vector a library may ask for (8 MiB of doubles). A longer
    // answer of GetFeatureLength, like a negative one, computes nothing and
    // leaves the vector empty.
    static constexpr int kMaxFeatureLength = 1 << 20;

    // Loads the library at that path and asks it for its name and flags.
    explicit TFeaturePlugin(const std::string& path);
    // True when the library loaded and every export resolved.
    bool IsValid() const { return valid; }
    // Why the library was not usable (empty when valid).
    std::string GetError() const { return error; }

    void ProcessColor(const TImageColor& image, TFeatureVector& vector) override;
    void ProcessGrayscale(const TImageGrayscale& image, TFeatureVector& vector) override;
    // What the library answers; 0 for a negative answer or one above
    // kMaxFeatureLength, as computed vectors then hold no values.
    int GetFeatureLength() const override
    {
        const int length = valid ? getFeatureLengthProc() : 0;
        return length > 0 && length <= kMaxFeatureLength ? length : 0;
    }

    // The length above kMaxFeatureLength that the library last asked for
    // in a computation, or 0; reading it resets it.
    int TakeRefusedLength();

private:
    bool PrepareVector(TFeatureVector& vector);

    DescriptionProc getDescriptionProc = nullptr;
    DescriptionProc getShortDescriptionProc = nullptr;
    FlagProc needsGrayscaleProc = nullptr;
    FlagProc needsColorProc = nullptr;
    LengthProc getFeatureLengthProc = nullptr;
    ProcessProc processGrayscaleProc = nullptr;
    ProcessProc processColorProc = nullptr;
    bool valid = false;
    std::string error;
    int refusedLength = 0;
};

// The catalogue of features: "hsv", "lbp", then one plug-in feature per
// plug-in library found in the directory, in the order of the listing.
class TFeatureList {
public:
    explicit TFeatureList(const std::string& directory = ".");
    ~TFeatureList();
    TFeatureList(const TFeatureList&) = delete;
    TFeatureList& operator=(const TFeatureList&) = delete;

    // The first feature whose name equals the text exactly, or null.
    TFeature* FindFeature(const std::string& name) const;

    // True for a name that begins with "Feature" and contains ".so" after it.
    static bool IsPluginName(const std::string& fileName);

    std::vector<TFeature*> features;
};
