#pragma once
// Segments of an image, and interest-point detectors.

#include <memory>
#include <string>
#include <vector>

#include "imaging/feature_vector.h"

class TImageColor;

class TImageSegment {
public:
    virtual ~TImageSegment();
    // Replaces the own vectors by deep copies of the other's; the tag is
    // not copied.
    virtual void CopyFrom(const TImageSegment& other);
    virtual TImageSegment* Clone() const = 0;

    TFeatureVectorList* GetFeatures() const { return features.get(); }
    void SetTag(const std::string& text) { tag = text; }
    std::string GetTag() const { return tag; }

protected:
    TImageSegment();
    TImageSegment(const TImageSegment&) = delete;
    TImageSegment& operator=(const TImageSegment&) = delete;

private:
    std::unique_ptr<TFeatureVectorList> features;
    std::string tag;
};

class TImageSegmentRect : public TImageSegment {
public:
    TImageSegmentRect() = default;
    TImageSegmentRect(int x, int y, int width, int height)
        : x(x), y(y), width(width), height(height) {}

    void CopyFrom(const TImageSegment& other) override;
    TImageSegment* Clone() const override;

    int GetX() const { return x; }
    void SetX(int value) { x = value; }
    int GetY() const { return y; }
    void SetY(int value) { y = value; }
    int GetWidth() const { return width; }
    void SetWidth(int value) { width = value; }
    int GetHeight() const { return height; }
    void SetHeight(int value) { height = value; }

private:
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class TImageSegmentList {
public:
    TImageSegmentList() = default;
    ~TImageSegmentList();
    TImageSegmentList(const TImageSegmentList&) = delete;
    TImageSegmentList& operator=(const TImageSegmentList&) = delete;

    // Owned; users append to it, count it and index it directly.
    std::vector<TImageSegment*> segments;

    void Clear();
    // Clear, then clones of the other list's segments, in order.
    void Assign(const TImageSegmentList& other);
};

struct TInterestPoint {
    int x = 0;
    int y = 0;
};

class TInterestPoints {
public:
    virtual void Detect(const TImageColor& image, std::vector<TInterestPoint>& points) = 0;

protected:
    ~TInterestPoints() = default;
};

// Lowe's SIFT keypoints: 3 octaves of 3 levels from first octave 1, peak
// threshold 0.04 / 3 / 2, edge threshold 10; positions truncated toward 0.
// Memory that VLFeat cannot get ends the detection with std::bad_alloc
// (the program goes on); several threads may detect at once.
class TInterestPointsSift : public TInterestPoints {
public:
    void Detect(const TImageColor& image, std::vector<TInterestPoint>& points) override;
    // The most bytes VLFeat may take for one detection on the calling
    // thread (0: as much as malloc gives); beyond it the detection ends
    // with std::bad_alloc.
    static void SetMemoryLimit(long long bytes);
};
