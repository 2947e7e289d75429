#pragma once

#include <vector>

#include "functions/search_pipeline.h"
#include "interpreter/function.h"
#include "interpreter/string_list.h"

class TVarImage;

// index = searchimage(db, q): ranks the images of a database by the L1
// distance of their whole-image features from those of a query image. The
// distances come from a TSearchPipeline (search_pipeline.h).
class TFunctionSearchImage : public TFunction {
public:
    TFunctionSearchImage();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    std::unique_ptr<TVar> CreateResultVariable() override;
    bool ExecuteWithResult(TVar* destination, const TParameterList& parameters) override;

    // The names of the first database image's whole-image vectors that the
    // query has too, in the first image's order. Prints "Matching with
    // features: ..." and returns true when there is at least one.
    bool SelectFeatures(const TVarImage& firstImage, const TVarImage& query);
    const TStringList& GetFeatureNames() const { return featureNames; }

    // The distance of one image from the query over the selected features:
    // the sum of |q[k] - d[k]| over the features in selection order and the
    // query's values in ascending k, in double precision. An image that
    // lacks a selected feature, or whose vector is shorter than the query's,
    // cannot be compared: +inf.
    double ComputeDistance(const TVarImage& query, const TVarImage& image) const;

private:
    TStringList featureNames;
    // Kept from one search to the next, so that a search over many images
    // writes memory that is already mapped.
    std::vector<const TVarImage*> imageList;
    // The lookups' table of vectors, kept likewise.
    TVectorTable lookupTable;
};
