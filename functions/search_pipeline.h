#pragma once
// The distance pass of "searchimage", in its two stages:
//  - the lookups find each image's vectors of the compared features, as
//    TFeatureVectorList::Find finds them, and write them to a table of rows;
//  - the pass sums the rows, several images at once with the distance
//    kernels (distance_kernels.h), each image's sum on its own in the
//    plain loop's order, so every distance is bit for bit the plain one.
// Run has the lookups a little ahead of the pass, on a second thread for a
// large set of images; Collect and Sum are the same two stages one after
// the other, for measuring each alone.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

class TVarImage;
struct TDistanceKernels;

// The compared vectors of a set of images, featureCount per image: image
// i's feature f at values[i * featureCount + f].
struct TVectorTable {
    size_t featureCount = 0;
    std::vector<const double*> values;
    // Per image: it holds every compared vector, each at least as long as
    // the query's (otherwise its row is not all filled in).
    std::vector<unsigned char> comparable;
};

// Where the pass hands each comparable image's distance: a reference to a
// callable store(position, distance), which must outlive the call it is
// given to. The pass calls it through one indirect call per group of
// images. A store that throws ends the pass with that exception.
class TDistanceStore {
public:
    template <typename Store,
              typename = std::enable_if_t<!std::is_same_v<std::remove_cv_t<Store>, TDistanceStore>>>
    TDistanceStore(Store& store)
        : target(const_cast<void*>(static_cast<const void*>(&store))),
          call([](void* t, const size_t* positions, const double* distances, size_t count) {
              Store& callable = *static_cast<Store*>(t);
              for (size_t j = 0; j < count; ++j)
                  callable(positions[j], distances[j]);
          })
    {
    }
    // store(positions[j], distances[j]) for j from 0 to count - 1.
    void operator()(const size_t* positions, const double* distances, size_t count) const
    {
        call(target, positions, distances, count);
    }

private:
    void* target;
    void (*call)(void*, const size_t*, const double*, size_t);
};

class TSearchPipeline {
public:
    // From this many images on, Run has a second thread do the lookups of
    // all but the first kOwnLookups images.
    static constexpr size_t kHelperThreadMinimum = 8192;
    static constexpr size_t kOwnLookups = 1024;

    // A search for the query's vectors of the named features, in that order,
    // summed with the given kernels. The query's vector lengths bound every
    // sum; a name the query lacks makes every image incomparable.
    TSearchPipeline(const TDistanceKernels& kernels, const std::vector<std::string>& names,
                    const TVarImage& query);

    // The distance of every image from the query: store(i, sum) for each
    // image i that holds every named vector at least as long as the
    // query's, sum being |q[k] - d[k]| summed over the features in order
    // and k ascending, in double precision; nothing for the others. Returns
    // the number of the others. The table is the caller's scratch, kept
    // from one search to the next so that a large search writes memory that
    // is already mapped; it is left as Collect leaves it.
    size_t Run(const std::vector<const TVarImage*>& images, TVectorTable& table, TDistanceStore store) const;

    // The lookups alone: the table of the images' rows.
    void Collect(const std::vector<const TVarImage*>& images, TVectorTable& table) const;
    // The pass alone, over a table that Collect filled: the distances Run
    // gives, and its count (every image, for a table of other features).
    size_t Sum(const TVectorTable& table, TDistanceStore store) const;

private:
    const TDistanceKernels& kernels;
    std::vector<std::string> names;
    // The query's vector length of each named feature (0 for one it lacks).
    std::vector<uint32_t> lengths;
    // The query's row, and whether it holds every named vector.
    std::vector<const double*> queryRow;
    bool queryComparable = false;
};
