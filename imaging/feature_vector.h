#pragma once
// Named arrays of doubles, and ordered lists of them.

#include <cstdint>
#include <string>
#include <vector>

class TFeatureVector {
public:
    TFeatureVector() = default;
    ~TFeatureVector();
    TFeatureVector(const TFeatureVector&) = delete;
    TFeatureVector& operator=(const TFeatureVector&) = delete;

    void SetName(const std::string& text) { name = text; }
    std::string GetName() const { return name; }
    // Read by lookups without a copy.
    const std::string& Name() const { return name; }

    double* GetData() const { return values; }
    uint32_t GetLength() const { return length; }

    // A new length frees the old array and allocates n values (zeroed);
    // the same length keeps the values.
    void SetLength(uint32_t n);
    void CopyFrom(const TFeatureVector& other);
    // Exchanges the values (and lengths) of two vectors; the names stay.
    void SwapValues(TFeatureVector& other);
    // Every value 0.0; the length stays.
    void Clear();

private:
    double* values = nullptr;
    uint32_t length = 0;
    std::string name;
};

class TFeatureVectorList {
public:
    TFeatureVectorList() = default;
    ~TFeatureVectorList();
    TFeatureVectorList(const TFeatureVectorList&) = delete;
    TFeatureVectorList& operator=(const TFeatureVectorList&) = delete;

    // Read, indexed and appended to directly by users.
    std::vector<TFeatureVector*> items;

    void SetOwnsItems(bool owns) { ownsItems = owns; }
    bool OwnsItems() const { return ownsItems; }

    // The first vector whose name equals the text exactly, or null.
    TFeatureVector* Find(const std::string& name) const;
    // Deletes the vectors when owning, then empties the list.
    void Clear();
    // Takes out every vector of that name (deleting it when owning).
    void Remove(const std::string& name);

private:
    bool ownsItems = true;
};
