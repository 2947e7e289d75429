#include "classifiers/classifier_nearest_neighbor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "classifiers/classifier_stream.h"

using namespace classifier_stream;

TClassifierNearestNeighbor::TClassifierNearestNeighbor()
{
    name = "NearestNeighbor";
}

TClassifierNearestNeighbor::~TClassifierNearestNeighbor() = default;

namespace {

// Searches one list; only a strictly smaller distance replaces the best.
void SearchNearest(const TFeatureVectorList& list, const TFeatureVector* query, double label,
                   double& best, double& result)
{
    const double* q = query->GetData();
    for (const TFeatureVector* sample : list.items) {
        if (sample == query)
            continue;
        // Values past the shorter of the two are not compared.
        const uint32_t n = std::min(query->GetLength(), sample->GetLength());
        const double* s = sample->GetData();
        double d = 0.0;
        for (uint32_t k = 0; k < n; ++k)
            d += std::fabs(q[k] - s[k]);
        if (d < best) {
            best = d;
            result = label;
        }
    }
}

bool WriteSamples(FILE* stream, const TFeatureVectorList& list, uint32_t length)
{
    if (!WriteInt32(stream, static_cast<int32_t>(list.items.size())))
        return false;
    std::vector<double> values(length, 0.0);
    for (const TFeatureVector* sample : list.items) {
        // A shorter sample is padded with zeros, so every record has L values.
        const uint32_t n = std::min(length, sample->GetLength());
        std::fill(values.begin(), values.end(), 0.0);
        std::copy(sample->GetData(), sample->GetData() + n, values.begin());
        if (!WriteDoubles(stream, values.data(), length))
            return false;
    }
    return true;
}

// Samples of length 0 take no bytes of the stream, so their count cannot be
// checked against it; more than this many of them is taken as a bad stream.
constexpr int32_t kMaxEmptySamples = 1 << 16;

bool ReadSamples(FILE* stream, int32_t length, std::vector<std::unique_ptr<TFeatureVector>>& out)
{
    int32_t count = 0;
    if (!ReadInt32(stream, count) || count < 0)
        return false;
    if (length == 0 ? count > kMaxEmptySamples
                    : !StreamHolds(stream, static_cast<uint64_t>(count),
                                   sizeof(double) * static_cast<uint64_t>(length)))
        return false;
    std::vector<double> values;
    for (int32_t i = 0; i < count; ++i) {
        if (!ReadDoubles(stream, static_cast<size_t>(length), values))
            return false;
        auto sample = std::make_unique<TFeatureVector>();
        sample->SetLength(static_cast<uint32_t>(length));
        std::copy(values.begin(), values.end(), sample->GetData());
        out.push_back(std::move(sample));
    }
    return true;
}

} // namespace

double TClassifierNearestNeighbor::Classify(const TFeatureVector* query)
{
    if (!query)
        return 0.0;
    double best = DBL_MAX;
    double result = 0.0;
    SearchNearest(positives, query, 1.0, best, result);
    SearchNearest(negatives, query, -1.0, best, result);
    return result;
}

bool TClassifierNearestNeighbor::Save(FILE* stream)
{
    uint32_t length = 0;
    if (!positives.items.empty())
        length = positives.items.front()->GetLength();
    else if (!negatives.items.empty())
        length = negatives.items.front()->GetLength();
    if (length > static_cast<uint32_t>(INT32_MAX))
        return false;
    return WriteInt32(stream, static_cast<int32_t>(length)) &&
           WriteSamples(stream, positives, length) && WriteSamples(stream, negatives, length);
}

bool TClassifierNearestNeighbor::Load(FILE* stream)
{
    // The stored samples are the model: they go first, and a stream that
    // fails leaves none.
    ClearSamples();
    SetCopySamples(true);
    int32_t length = 0;
    std::vector<std::unique_ptr<TFeatureVector>> readPositives;
    std::vector<std::unique_ptr<TFeatureVector>> readNegatives;
    if (!ReadInt32(stream, length) || length < 0 || !ReadSamples(stream, length, readPositives) ||
        !ReadSamples(stream, length, readNegatives))
        return false;
    for (auto& sample : readPositives)
        positives.items.push_back(sample.release());
    for (auto& sample : readNegatives)
        negatives.items.push_back(sample.release());
    return true;
}
