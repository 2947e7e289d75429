#include "variables/var_database_index.h"

#include <algorithm>
#include <cmath>

TVarDatabaseIndex::TVarDatabaseIndex()
{
    typeName = "databaseindex";
}

TVarDatabaseIndex::~TVarDatabaseIndex() = default;

std::unique_ptr<TVar> TVarDatabaseIndex::CreateNew() const
{
    return std::make_unique<TVarDatabaseIndex>();
}

void TVarDatabaseIndex::Assign(const TVar* other)
{
    const auto* source = dynamic_cast<const TVarDatabaseIndex*>(other);
    if (!source || source == this)
        return;
    databaseName = source->databaseName;
    queryFilename = source->queryFilename;
    entries = source->entries;
}

std::string TVarDatabaseIndex::GetDescription() const
{
    return "Database index";
}

bool TVarDatabaseIndex::EntryLess(const TIndexEntry& a, const TIndexEntry& b)
{
    const bool aNan = std::isnan(a.distance);
    const bool bNan = std::isnan(b.distance);
    if (aNan != bNan)
        return bNan;
    if (!aNan && a.distance != b.distance)
        return a.distance < b.distance;
    return a.imageIndex < b.imageIndex;
}

void TVarDatabaseIndex::Sort()
{
    std::sort(entries.begin(), entries.end(), EntryLess);
}
