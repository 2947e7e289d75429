#pragma once
// Base of the classifiers: positive and negative samples, text settings, and
// the per-dimension value range that maps training samples into [-1, 1].

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imaging/feature_vector.h"

class TClassifier {
public:
    using TMessageCallback = std::function<void(const std::string&)>;

    TClassifier();
    virtual ~TClassifier();
    TClassifier(const TClassifier&) = delete;
    TClassifier& operator=(const TClassifier&) = delete;

    // Empties both sample lists (owned copies are deleted).
    virtual void ClearSamples();
    // The stream is opened by the caller for binary reading / writing. The
    // base reads and writes the range block. Every count in the stream is
    // checked against the bytes left before anything is allocated for it.
    // A Load that fails leaves the kind without a model (no samples, no
    // network, no SVM model); the blocks before the model file (range, SVM
    // parameters) are taken when the stream held all its bytes, even if the
    // model file is refused, and kept otherwise.
    // Both return false when the stream, a model text or a temporary file
    // fails.
    virtual bool Load(FILE* stream);
    virtual bool Save(FILE* stream);
    // With copy samples on the classifier stores a copy; otherwise the
    // caller's vector itself, which then stays the caller's.
    virtual void AddPositive(TFeatureVector* sample);
    virtual void AddNegative(TFeatureVector* sample);
    // Trains on every sample added so far; false when no model came of it.
    virtual bool Train();
    // Above 0 means the concept is present. The query is never changed.
    virtual double Classify(const TFeatureVector* query) = 0;

    // Where the warnings of a training library go while Train runs, beside
    // the terminal (its other lines go to the terminal only); none: the
    // terminal only.
    void SetOnMessage(TMessageCallback callback) { onMessage = std::move(callback); }

    void SetCopySamples(bool copy);
    bool GetCopySamples() const { return copySamples; }
    bool GetNormalize() const { return normalize; }
    const std::string& GetName() const { return name; }

    unsigned GetSettingCount() const { return static_cast<unsigned>(settings.size()); }
    // The key at that position in ascending key order; "" past the end.
    std::string GetSettingName(unsigned index) const;
    // "" for a key the classifier does not have.
    std::string GetSetting(const std::string& key) const;
    // Replaces the value of an existing key; false for any other key.
    bool SetSetting(const std::string& key, const std::string& value);

    const TFeatureVectorList& GetPositives() const { return positives; }
    const TFeatureVectorList& GetNegatives() const { return negatives; }

    int32_t GetDimension() const { return dimension; }
    const std::vector<double>& GetMinimum() const { return minimum; }
    const std::vector<double>& GetMaximum() const { return maximum; }

    // Range over all samples, with the length of the first positive sample;
    // without positive samples the range stays as it is.
    void ComputeRange();
    // Maps each dimension of the range onto [-1, 1] in place; a dimension
    // without spread (constant, or no finite extent) is left as it is.
    void Normalize(TFeatureVector* vector) const;
    void NormalizeSamples();

protected:
    struct TRange {
        int32_t dimension = 0;
        std::vector<double> minimum;
        std::vector<double> maximum;
    };
    bool SaveRange(FILE* stream) const;
    static bool ReadRange(FILE* stream, TRange& range);
    // A range with dimension 0 keeps the arrays but switches them off.
    void ApplyRange(TRange&& range);
    // A copy of the query, normalised when normalise is on.
    std::unique_ptr<TFeatureVector> PrepareQuery(const TFeatureVector* query) const;

    std::vector<double> minimum;
    std::vector<double> maximum;
    int32_t dimension = 0;
    std::string name;
    std::map<std::string, std::string> settings;
    TFeatureVectorList positives;
    TFeatureVectorList negatives;
    bool copySamples = false;
    bool normalize = false;
    TMessageCallback onMessage;
};
