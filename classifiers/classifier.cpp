/*
 * Keeps the samples, text settings and value range on which a concrete classifier builds its Train
 * and Classify. Samples enter through one shared helper that stores either the caller's pointer or
 * a private copy, and the lists' ownership flag follows the same switch. ComputeRange has to run
 * before NormalizeSamples, because the scaling reads the minimum and maximum it leaves behind.
 * Those bounds stay in raw units, so PrepareQuery can later map a query exactly as the samples
 * were mapped. Load and Save carry only this range through the stream.
 */
#include "classifiers/classifier.h"

#include <cfloat>
#include <cmath>
#include <algorithm>

#include "classifiers/classifier_stream.h"

using namespace classifier_stream;

TClassifier::TClassifier()
{
    // Matches the initial copySamples of false: the lists then hold callers' pointers and must not
    // delete them.
    positives.SetOwnsItems(false);
    negatives.SetOwnsItems(false);
}

TClassifier::~TClassifier() = default;

void TClassifier::ClearSamples()
{
    positives.Clear();
    negatives.Clear();
}

bool TClassifier::Load(FILE* stream)
{
    // Reading into a local keeps the current range intact when the stream ends halfway.
    TRange range;
    if (!ReadRange(stream, range))
        return false;
    ApplyRange(std::move(range));
    return true;
}

bool TClassifier::Save(FILE* stream)
{
    return SaveRange(stream);
}

namespace {

void AddSample(TFeatureVectorList& list, bool copy, TFeatureVector* sample)
{
    // A null sample is dropped here, so the loops over the lists can dereference without checking.
    if (!sample)
        return;
    if (!copy) {
        list.items.push_back(sample);
        return;
    }
    auto* own = new TFeatureVector;
    own->CopyFrom(*sample);
    list.items.push_back(own);
}

} // namespace

void TClassifier::AddPositive(TFeatureVector* sample)
{
    AddSample(positives, copySamples, sample);
}

void TClassifier::AddNegative(TFeatureVector* sample)
{
    AddSample(negatives, copySamples, sample);
}

bool TClassifier::Train()
{
    return true;
}

void TClassifier::SetCopySamples(bool copy)
{
    // Ownership belongs to a whole list, not to single samples, so choose the mode while both
    // lists are empty.
    copySamples = copy;
    positives.SetOwnsItems(copy);
    negatives.SetOwnsItems(copy);
}

std::string TClassifier::GetSettingName(unsigned index) const
{
    if (index >= settings.size())
        return "";
    auto it = settings.begin();
    std::advance(it, index);
    return it->first;
}

std::string TClassifier::GetSetting(const std::string& key) const
{
    const auto it = settings.find(key);
    return it == settings.end() ? std::string() : it->second;
}

bool TClassifier::SetSetting(const std::string& key, const std::string& value)
{
    const auto it = settings.find(key);
    if (it == settings.end())
        return false;
    it->second = value;
    return true;
}

void TClassifier::ComputeRange()
{
    if (positives.items.empty())
        return;
    const uint32_t length = positives.items.front()->GetLength();
    dimension = static_cast<int32_t>(length);
    // Starting from inverted extremes lets the first ordinary value set both bounds.
    minimum.assign(length, DBL_MAX);
    maximum.assign(length, -DBL_MAX);
    for (const TFeatureVectorList* list : {&positives, &negatives})
        for (const TFeatureVector* sample : list->items) {
            // A shorter sample widens only the dimensions it has.
            const uint32_t n = std::min(length, sample->GetLength());
            const double* values = sample->GetData();
            for (uint32_t i = 0; i < n; ++i) {
                const double v = values[i];
                if (v < minimum[i])
                    minimum[i] = v;
                if (v > maximum[i])
                    maximum[i] = v;
            }
        }
}

void TClassifier::Normalize(TFeatureVector* vector) const
{
    if (!vector || dimension <= 0)
        return;
    // A vector longer than the range keeps its extra values unscaled; a shorter one is scaled as
    // far as it goes.
    const size_t n = std::min<size_t>({static_cast<size_t>(dimension), vector->GetLength(),
                                       minimum.size(), maximum.size()});
    double* values = vector->GetData();
    for (size_t i = 0; i < n; ++i) {
        // With minimum 2 and maximum 6, the value 5 becomes 2 * 3 / 4 - 1 = 0.5. Nothing is
        // clamped: a query value of 8 becomes 2.
        const double d = maximum[i] - minimum[i];
        // An infinite extent would map every finite value to one end, and
        // an infinite value to NaN.
        if (d > 0 && std::isfinite(d))
            values[i] = 2.0 * (values[i] - minimum[i]) / d - 1.0;
    }
}

// Works in place, so without copy samples the callers' own vectors change. A second call would
// scale the already scaled values again.
void TClassifier::NormalizeSamples()
{
    for (TFeatureVector* sample : positives.items)
        Normalize(sample);
    for (TFeatureVector* sample : negatives.items)
        Normalize(sample);
}

bool TClassifier::SaveRange(FILE* stream) const
{
    const bool arrays = dimension > 0 && minimum.size() >= static_cast<size_t>(dimension) &&
                        maximum.size() >= static_cast<size_t>(dimension);
    // A lone zero stands for "no range"; ReadRange accepts it and expects no arrays after it.
    if (!arrays)
        return WriteInt32(stream, 0);
    return WriteInt32(stream, dimension) &&
           WriteDoubles(stream, minimum.data(), static_cast<size_t>(dimension)) &&
           WriteDoubles(stream, maximum.data(), static_cast<size_t>(dimension));
}

bool TClassifier::ReadRange(FILE* stream, TRange& range)
{
    if (!ReadInt32(stream, range.dimension))
        return false;
    if (range.dimension <= 0) {
        range.dimension = 0;
        return true;
    }
    const auto n = static_cast<size_t>(range.dimension);
    // Each dimension needs one minimum and one maximum, so a count of 3 requires 48 bytes with
    // 8-byte doubles.
    if (!StreamHolds(stream, n, 2 * sizeof(double)))
        return false;
    return ReadDoubles(stream, n, range.minimum) && ReadDoubles(stream, n, range.maximum);
}

void TClassifier::ApplyRange(TRange&& range)
{
    dimension = range.dimension;
    if (range.dimension > 0) {
        minimum = std::move(range.minimum);
        maximum = std::move(range.maximum);
    }
}

std::unique_ptr<TFeatureVector> TClassifier::PrepareQuery(const TFeatureVector* query) const
{
    // The query must not be null. Scaling happens on the copy, which the caller owns.
    auto copy = std::make_unique<TFeatureVector>();
    copy->CopyFrom(*query);
    if (normalize)
        Normalize(copy.get());
    return copy;
}
