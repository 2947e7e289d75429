#pragma once
// The inner loop of "searchimage": L1 distances of a group of images from
// the query, in a plain version and in vector versions for the instruction
// sets the processor has. Each image's sum is taken on its own, features in
// order and values by ascending index, exactly as the plain loop
//     sum = sum + |q[k] - d[k]|
// takes it; the vector versions only put several images' sums side by
// side, so every set gives the same bits.

#include <cstddef>
#include <cstdint>
#include <vector>

struct TDistanceKernels {
    const char* name;
    // The number of images sumGroup takes at once.
    size_t groupSize;
    // query[f] and lengths[f]: the query's values of feature f and their
    // count; rows[j][f]: image j's values of feature f, at least lengths[f]
    // of them. Writes the groupSize distances to out.
    void (*sumGroup)(const double* const* query, const uint32_t* lengths, size_t featureCount,
                     const double* const* const* rows, double* out);
};

// The fastest set this processor runs.
const TDistanceKernels& DistanceKernels();
// Every set this processor runs, the plain one first.
std::vector<const TDistanceKernels*> AvailableDistanceKernels();
