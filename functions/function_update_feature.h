#pragma once

#include <string>
#include <vector>

#include "interpreter/function.h"

class TFeature;
class TVarImage;

// updatefeature(a, "lbp"): computes one feature for an image, or for every
// image of a database, over the whole image and over every segment.
class TFunctionUpdateFeature : public TFunction {
public:
    TFunctionUpdateFeature();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    bool Execute(const TParameterList& parameters) override;

private:
    // Loads each file once (and converts it to grey once when the feature
    // needs grey), sets the whole-image rectangle to the picture's size and
    // computes the whole image, then every segment in order. A file that
    // does not load is reported; the image then gets the values of an empty
    // picture (0 x 0). The pictures are decoded on a pool of workers, and
    // the built-in features computed there too; a plug-in computes on this
    // thread. With `progress`, every 100th image is counted aloud. False
    // (after its message) when a plug-in asks for more values than it may
    // have: that image and those after it keep their vectors.
    bool UpdateImages(const std::vector<TVarImage*>& images, TFeature& feature, bool progress);
};
