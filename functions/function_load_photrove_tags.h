#pragma once

#include <string>

#include "interpreter/function.h"

// loadphotrovetags(db, "gt/tree.txt"): reads a ground-truth file that lists,
// one 1-based image number a line, the images of a database that carry one
// tag, and adds that tag to the ground-truth tags of each listed image.
class TFunctionLoadPhotroveTags : public TFunction {
public:
    TFunctionLoadPhotroveTags();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    bool Execute(const TParameterList& parameters) override;

    // The tag a ground-truth file stands for: its name after the last "/",
    // up to the first point, in lower case ("gt/Sky.r1.txt" gives "sky").
    static std::string TagFromPath(const std::string& path);
    // The line's leading decimal integer (white space, an optional sign,
    // digits); 0 when the line does not begin with a number. Numbers beyond
    // the range of the result saturate.
    static long long LeadingNumber(const std::string& line);
};
