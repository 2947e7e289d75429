#pragma once
// A search result: the name of the database variable that was searched, the
// query's file name, and one entry per database image, best match first.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interpreter/var.h"

struct TIndexEntry {
    // Position of the image in the searched database's image list, from 0.
    uint32_t imageIndex = 0;
    // Smaller is a better match; 0 means every compared value is equal.
    // +inf marks an image that could not be compared with the query.
    double distance = 0.0;
};

class TVarDatabaseIndex : public TVar {
public:
    TVarDatabaseIndex();
    ~TVarDatabaseIndex() override;

    std::unique_ptr<TVar> CreateNew() const override;
    // Copies the database name, the query file name and the entries.
    void Assign(const TVar* other) override;
    // Always "Database index".
    std::string GetDescription() const override;

    std::string GetDatabaseName() const { return databaseName; }
    void SetDatabaseName(const std::string& text) { databaseName = text; }
    std::string GetQueryFilename() const { return queryFilename; }
    void SetQueryFilename(const std::string& text) { queryFilename = text; }

    void ClearEntries() { entries.clear(); }
    void ReserveEntries(size_t count) { entries.reserve(count); }
    void AddEntry(uint32_t imageIndex, double distance) { entries.push_back({imageIndex, distance}); }
    // The entries themselves, for a search that writes its distances in
    // place before it sorts them.
    std::vector<TIndexEntry>& EntriesToFill() { return entries; }
    // Ascending distance; distances that are not numbers come last; equal
    // distances in ascending image position, so that a ranking is
    // reproducible. The order of EntryLess, whichever way it is found.
    void Sort();
    // Readers read the ranking; they neither add nor remove entries.
    const std::vector<TIndexEntry>& GetEntries() const { return entries; }

    // The order Sort uses: a strict weak ordering also when distances are
    // not numbers.
    static bool EntryLess(const TIndexEntry& a, const TIndexEntry& b);

private:
    std::string databaseName;
    std::string queryFilename;
    std::vector<TIndexEntry> entries;
};
