/*
 * Creates, copies and describes an image variable. The constructor allocates all four owned parts
 * and nothing here replaces them, so the other methods dereference them without null checks.
 * Assign copies contents into the existing parts, so pointers obtained from the getters stay
 * valid.
 */
#include "variables/var_image.h"

#include "interpreter/text.h"

TVarImage::TVarImage()
    : wholeImage(std::make_unique<TImageSegmentRect>()),
      segments(std::make_unique<TImageSegmentList>()),
      tags(std::make_unique<TStringList>()),
      groundTruthTags(std::make_unique<TStringList>())
{
    typeName = "image";
}

TVarImage::~TVarImage() = default;

std::unique_ptr<TVar> TVarImage::CreateNew() const
{
    return std::make_unique<TVarImage>();
}

void TVarImage::Assign(const TVar* other)
{
    // The cast yields null for a null or differently typed source, and the variable then keeps its
    // contents.
    const auto* source = dynamic_cast<const TVarImage*>(other);
    if (!source || source == this)
        return;
    filename = source->filename;
    wholeImage->CopyFrom(*source->wholeImage);
    segments->Assign(*source->segments);
    tags->Assign(*source->tags);
    groundTruthTags->Assign(*source->groundTruthTags);
}

std::string JoinFeatureNames(const TFeatureVectorList& list)
{
    std::string text;
    for (size_t i = 0; i < list.items.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += list.items[i]->Name();
    }
    return text;
}

std::string TVarImage::GetDescription() const
{
    // Both branches below close this quote: a.jpg with vectors x and y gives Filename: "a.jpg",
    // features: x, y.
    std::string text = "Filename: \"" + filename;
    const TFeatureVectorList& global = *wholeImage->GetFeatures();
    if (global.items.empty())
        text += "\", no features";
    else
        text += "\", features: " + JoinFeatureNames(global);
    if (!segments->segments.empty()) {
        text += FormatString(", %d segments", static_cast<int>(segments->segments.size()));
        // The first segment speaks for all; vectors found only in later segments go unmentioned.
        const TFeatureVectorList& first = *segments->segments.front()->GetFeatures();
        if (first.items.empty())
            text += " without features";
        else
            text += " with features: " + JoinFeatureNames(first);
    }
    return text;
}
