#pragma once
// The image variable: a file name, the whole-image segment that carries the
// global features, the segments and two tag lists. It keeps no pixels.

#include <memory>
#include <string>

#include "imaging/segment.h"
#include "interpreter/string_list.h"
#include "interpreter/var.h"

class TVarImage : public TVar {
public:
    TVarImage();
    ~TVarImage() override;

    std::unique_ptr<TVar> CreateNew() const override;
    void Assign(const TVar* other) override;
    std::string GetDescription() const override;

    std::string GetFilename() const { return filename; }
    const std::string& Filename() const { return filename; }
    void SetFilename(const std::string& text) { filename = text; }

    TImageSegmentRect* GetImageSegment() const { return wholeImage.get(); }
    TImageSegmentList* GetSegments() const { return segments.get(); }
    TStringList* GetTags() const { return tags.get(); }
    TStringList* GetGroundTruthTags() const { return groundTruthTags.get(); }

private:
    std::string filename;
    std::unique_ptr<TImageSegmentRect> wholeImage;
    std::unique_ptr<TImageSegmentList> segments;
    std::unique_ptr<TStringList> tags;
    std::unique_ptr<TStringList> groundTruthTags;
};

// "a, b, c": the names of the vectors of a list, in list order.
std::string JoinFeatureNames(const TFeatureVectorList& list);
