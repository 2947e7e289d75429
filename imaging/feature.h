#pragma once
// Features: named computations that turn a picture into a feature vector.

#include <string>
#include <vector>

class TImageColor;
class TImageGrayscale;
class TFeatureVector;

class TFeature {
public:
    virtual ~TFeature();
    // Default: the vector's length becomes 0; its name is left unchanged.
    virtual void ProcessColor(const TImageColor& image, TFeatureVector& vector);
    virtual void ProcessGrayscale(const TImageGrayscale& image, TFeatureVector& vector);
    // The number of values the feature's vectors hold (what a stored vector
    // of it must hold); the default computes none.
    virtual int GetFeatureLength() const { return 0; }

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
    int GetFeatureLength() const override { return 256; }
};

// "lbp": 8-neighbour local binary patterns, fractions of the interior pixels.
class TFeatureLbp : public TFeature {
public:
    TFeatureLbp();
    void ProcessGrayscale(const TImageGrayscale& image, TFeatureVector& vector) override;
    int GetFeatureLength() const override { return 256; }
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

    // Loads the library at that path and asks it for its name and flags.
    explicit TFeaturePlugin(const std::string& path);
    // True when the library loaded and every export resolved.
    bool IsValid() const { return valid; }
    // Why the library was not usable (empty when valid).
    std::string GetError() const { return error; }

    void ProcessColor(const TImageColor& image, TFeatureVector& vector) override;
    void ProcessGrayscale(const TImageGrayscale& image, TFeatureVector& vector) override;
    // What the library answers; 0 for a negative answer, as computed vectors
    // then hold no values.
    int GetFeatureLength() const override
    {
        const int length = valid ? getFeatureLengthProc() : 0;
        return length > 0 ? length : 0;
    }

private:
    DescriptionProc getDescriptionProc = nullptr;
    DescriptionProc getShortDescriptionProc = nullptr;
    FlagProc needsGrayscaleProc = nullptr;
    FlagProc needsColorProc = nullptr;
    LengthProc getFeatureLengthProc = nullptr;
    ProcessProc processGrayscaleProc = nullptr;
    ProcessProc processColorProc = nullptr;
    bool valid = false;
    std::string error;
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
