/*
 * Deep copying and freeing of image segments. A list owns its segments as raw pointers, and Assign
 * fills it through the virtual Clone, so each copy keeps the type of its source. Clone makes a
 * default rectangle and lets CopyFrom fill it, features first, then the geometry.
 */
#include "imaging/segment.h"

TImageSegment::TImageSegment() : features(std::make_unique<TFeatureVectorList>()) {}

TImageSegment::~TImageSegment() = default;

void TImageSegment::CopyFrom(const TImageSegment& other)
{
    // Without this test the Clear below would empty the source too.
    if (&other == this)
        return;
    features->Clear();
    for (const TFeatureVector* source : other.features->items) {
        if (!source)
            continue;
        auto* copy = new TFeatureVector;
        copy->CopyFrom(*source);
        features->items.push_back(copy);
    }
}

void TImageSegmentRect::CopyFrom(const TImageSegment& other)
{
    TImageSegment::CopyFrom(other);
    // A source of another segment type gives only its features; the rectangle's geometry stays.
    if (const auto* rect = dynamic_cast<const TImageSegmentRect*>(&other)) {
        x = rect->x;
        y = rect->y;
        width = rect->width;
        height = rect->height;
    }
}

TImageSegment* TImageSegmentRect::Clone() const
{
    auto* copy = new TImageSegmentRect;
    copy->CopyFrom(*this);
    return copy;
}

TImageSegmentList::~TImageSegmentList()
{
    Clear();
}

void TImageSegmentList::Clear()
{
    for (TImageSegment* segment : segments)
        delete segment;
    segments.clear();
}

void TImageSegmentList::Assign(const TImageSegmentList& other)
{
    if (&other == this)
        return;
    Clear();
    segments.reserve(other.segments.size());
    for (const TImageSegment* segment : other.segments)
        segments.push_back(segment->Clone());
}
