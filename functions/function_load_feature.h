#pragma once

#include <cstdint>
#include <vector>

#include "functions/feature_store.h"
#include "interpreter/function.h"

class TVarImage;

// loadfeature(db, "lbp"): reads every image's whole-image vector of one
// feature back from the feature store.
class TFunctionLoadFeature : public TFunction {
public:
    TFunctionLoadFeature();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    bool Execute(const TParameterList& parameters) override;

    // Replaces (or appends) the image's vector of that name by the values
    // of its file, when the file holds exactly `length` values. Otherwise
    // (missing, unreadable, of another size) the image is left as it was.
    // `fileSize` gets the size of a file that was examined.
    TFeatureFileRead LoadImageFeature(TVarImage& image, const std::string& featureName,
                                      size_t length, uint64_t* fileSize = nullptr);

private:
    // The values and the name of one file, kept between images.
    std::vector<double> values;
    std::string path;
};
