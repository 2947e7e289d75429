#pragma once

#include <string>
#include <vector>

#include "imaging/feature.h"
#include "imaging/image.h"
#include "interpreter/function.h"

class TFeature;
class TImageSegment;
class TVarImage;

// updatefeature(a, "lbp"): computes one feature for an image, or for every
// image of a database, over the whole image and over every segment.
class TFunctionUpdateFeature : public TFunction {
public:
    TFunctionUpdateFeature();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    bool Execute(const TParameterList& parameters) override;

    // Pictures reused from one image to the next during one command.
    struct TBuffers {
        TImageColor color;
        TImageGrayscale grey;
        std::vector<TPixelRect> rects;
        std::vector<TFeatureVector*> vectors;
        // Whether a plug-in's refused length was reported in this command.
        bool lengthReported = false;
    };

    // Loads the file once (and converts it to grey once when the feature
    // needs grey), sets the whole-image rectangle to the picture's size and
    // computes the whole image, then every segment in order. A file that
    // does not load is reported; the image then gets the values of an empty
    // picture (0 x 0).
    void UpdateImage(TVarImage& image, TFeature& feature);
    void UpdateImage(TVarImage& image, TFeature& feature, TBuffers& buffers);

private:
    static bool UsesGrey(const TFeature& feature);
    // What UpdateImage does once the picture is loaded (and its problem,
    // if any, known).
    void UpdateFromPicture(TVarImage& image, TFeature& feature, const std::string& problem,
                           const TImageColor& color, const TImageGrayscale& grey, TBuffers& buffers);
    // The whole image's and every segment's rectangle and vector, in order,
    // computed in one call of the feature.
    void ProcessSegments(const TImageColor& color, const TImageGrayscale* grey,
                         const std::vector<TImageSegment*>& segments, TFeature& feature,
                         TBuffers& buffers);
    void ReportRefusedLength(TFeature& feature, TBuffers& buffers);
};
