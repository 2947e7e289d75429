#include "imaging/feature_vector.h"

#include <algorithm>
#include <cstring>
#include <utility>

TFeatureVector::~TFeatureVector()
{
    delete[] values;
}

void TFeatureVector::SetLength(uint32_t n)
{
    if (n == length)
        return;
    delete[] values;
    // Null is the final state for n = 0, and keeps the destructor from freeing the old array twice
    // if new throws.
    values = nullptr;
    length = n;
    if (n > 0)
        values = new double[n]();
}

void TFeatureVector::CopyFrom(const TFeatureVector& other)
{
    if (&other == this)
        return;
    SetLength(other.length);
    if (length > 0)
        std::memcpy(values, other.values, sizeof(double) * length);
    name = other.name;
}

void TFeatureVector::SwapValues(TFeatureVector& other)
{
    std::swap(values, other.values);
    std::swap(length, other.length);
}

void TFeatureVector::Clear()
{
    std::fill(values, values + length, 0.0);
}

TFeatureVectorList::~TFeatureVectorList()
{
    Clear();
}

TFeatureVector* TFeatureVectorList::Find(const std::string& name) const
{
    for (TFeatureVector* vector : items)
        if (vector && vector->Name() == name)
            return vector;
    return nullptr;
}

void TFeatureVectorList::Clear()
{
    if (ownsItems)
        for (TFeatureVector* vector : items)
            delete vector;
    items.clear();
}

void TFeatureVectorList::Remove(const std::string& name)
{
    // Runs backwards because erase shifts later items down: erasing index 1 of 3 moves item 2,
    // already checked, to 1, and index 0 comes next.
    for (size_t i = items.size(); i-- > 0;) {
        TFeatureVector* vector = items[i];
        if (vector && vector->Name() == name) {
            if (ownsItems)
                delete vector;
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}
