#pragma once

#include "interpreter/function.h"

// updatevisualconcepttags(db, concept, "tree"): adds the tag to the tag
// list of every image of the database in which the concept is found in at
// least one segment. Segment tags stay as they are.
class TFunctionUpdateVisualConceptTags : public TFunction {
public:
    TFunctionUpdateVisualConceptTags();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    bool Execute(const TParameterList& parameters) override;
};
