#pragma once

#include <cstdint>
#include <vector>

#include "interpreter/function.h"
#include "interpreter/string_list.h"

class TVarImage;
struct TDistanceKernels;

// index = searchimage(db, q): ranks the images of a database by the L1
// distance of their whole-image features from those of a query image.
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

    // The selected vectors of a set of images, featureCount per image, the
    // image's feature f at [i * featureCount + f].
    struct TVectorTable {
        size_t featureCount = 0;
        std::vector<const double*> values;
        // Per image: every selected vector there and at least as long as the
        // query's.
        std::vector<unsigned char> comparable;
    };
    // Looks the selected vectors of the images up by name (the query gives
    // the lengths that the images' vectors must reach). Finds the vectors
    // TFeatureVectorList::Find finds.
    void CollectVectors(const TVarImage& query, const std::vector<const TVarImage*>& images,
                        TVectorTable& table) const;
    // Distances of every image of the table from the query (its own table of
    // one image). Each image's sum is accumulated in the order
    // ComputeDistance gives, so the results are bit for bit those of
    // ComputeDistance; several images are summed at once, with the fastest
    // kernels this processor runs or with the given ones.
    static void ComputeDistances(const TVectorTable& query, const std::vector<uint32_t>& lengths,
                                 const TVectorTable& images, std::vector<double>& distances);
    static void ComputeDistances(const TDistanceKernels& kernels, const TVectorTable& query,
                                 const std::vector<uint32_t>& lengths, const TVectorTable& images,
                                 std::vector<double>& distances);
    // Distances of the images from the query, as the two steps above give
    // them (+inf for an image that cannot be compared), the lookups running
    // ahead of the pass instead of before it. Returns the number of images
    // that cannot be compared.
    size_t ComputeDistances(const TDistanceKernels& kernels, const TVarImage& query,
                            const std::vector<const TVarImage*>& images,
                            std::vector<double>& distances) const;
    // The query's vector lengths of the selected features.
    std::vector<uint32_t> QueryLengths(const TVarImage& query) const;

    // From this many images on, the pipelined pass has a second thread look
    // the vectors up while it sums.
    static constexpr size_t kHelperThreadMinimum = 8192;

private:
    // The pipelined pass above, handing each comparable image's sum to
    // store(position, sum).
    template <typename Store>
    size_t PipelinedDistances(const TDistanceKernels& kernels, const TVarImage& query,
                              const std::vector<const TVarImage*>& images, Store&& store) const;

    TStringList featureNames;
    // Kept from one search to the next, so that a search over many images
    // writes memory that is already mapped.
    std::vector<const TVarImage*> imageList;
    // The helper thread's table of vectors, kept likewise.
    mutable TVectorTable helperTable;
};
