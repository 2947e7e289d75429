#include "functions/function_update_visual_concept_tags.h"

#include <algorithm>

#include "functions/function_common.h"
#include "functions/function_find_visual_concept_locations.h"
#include "interpreter/string_list.h"
#include "variables/var_database.h"
#include "variables/var_image.h"
#include "variables/var_visual_concept.h"

TFunctionUpdateVisualConceptTags::TFunctionUpdateVisualConceptTags()
{
    name = "updatevisualconcepttags";
    minParams = 3;
    maxParams = 3;
}

void TFunctionUpdateVisualConceptTags::ShowHelp()
{
    PrintLines({
        "Name:        UpdateVisualConceptTags",
        "Description: Adds tags to 'database' if a 'concept' is found in the image",
        "Syntax:      updatevisualconcepttags(db, concept, \"tree\")",
        "Returns:     nothing",
    });
}

bool TFunctionUpdateVisualConceptTags::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"variable", "variable", "string"});
}

bool TFunctionUpdateVisualConceptTags::Execute(const TParameterList& parameters)
{
    const TVarDatabase* database = FindDatabase(varList, parameters[0]);
    const auto* concept =
        dynamic_cast<const TVarVisualConcept*>(varList ? varList->FindVariable(parameters[1])
                                                       : nullptr);
    const std::string tag = UnquotedWord(parameters[2]);
    if (!database) {
        Print("First variable is not of type 'database'");
        return false;
    }
    if (!concept) {
        Print("Second variable is not of type 'visualconcept'");
        return false;
    }
    TClassifier* classifier =
        TFunctionFindVisualConceptLocations::UsableClassifier(*concept, onOutput);
    if (!classifier)
        return false;
    // An empty tag would tag nothing.
    if (tag.empty())
        return true;
    size_t unclassified = 0;
    // An image is tagged once, where the concept is in any of its segments.
    TFunctionFindVisualConceptLocations::ClassifyImages(
        ImagesOf(*database), *concept, *classifier,
        [&tag](TVarImage& image, TImageSegment&, bool found) {
            std::vector<std::string>& tags = image.GetTags()->lines;
            if (found && std::find(tags.begin(), tags.end(), tag) == tags.end())
                tags.push_back(tag);
        },
        unclassified);
    if (unclassified > 0)
        Print(UnclassifiedMessage(unclassified));
    return true;
}
