#pragma once
// Feature vectors made in code for the variable and function tests.

#include <string>
#include <vector>

#include "imaging/feature_vector.h"

// Appends a vector of that name and those values to the list, which owns it.
inline TFeatureVector* AppendVector(TFeatureVectorList& list, const std::string& name,
                                    const std::vector<double>& values)
{
    auto* vector = new TFeatureVector();
    list.items.push_back(vector);
    vector->SetName(name);
    vector->SetLength(static_cast<uint32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        vector->GetData()[i] = values[i];
    return vector;
}
