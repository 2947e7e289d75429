/*
 * Checks that two named variables are an image and a set of concept locations, and reports the
 * result through its return value.
 */
#include "ui/function_display_visual_concept_locations.h"

#include "variables/var_image.h"
#include "variables/var_visual_concept.h"

TFunctionDisplayVisualConceptLocations::TFunctionDisplayVisualConceptLocations()
{
    name = "displayvisualconceptlocations";
    minParams = 2;
    maxParams = 2;
}

void TFunctionDisplayVisualConceptLocations::ShowHelp()
{
    PrintLines({
        "Name:        DisplayVisualConceptLocations",
        "Description: Displays 'visualconceptlocations' in an 'image'",
        "Syntax:      displayvisualconceptlocations(image, locations)",
        "Returns:     nothing",
        "Parameters:  1 - 'image'",
        "Parameters:  2 - 'visualconceptlocations'",
    });
}

bool TFunctionDisplayVisualConceptLocations::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"variable", "variable"});
}

// Reads parameters[0] and parameters[1] without looking at the size, so both must be present when
// it is called.
bool TFunctionDisplayVisualConceptLocations::Execute(const TParameterList& parameters)
{
    TVar* first = varList ? varList->FindVariable(parameters[0]) : nullptr;
    TVar* second = varList ? varList->FindVariable(parameters[1]) : nullptr;
    // dynamic_cast of a null pointer gives null, so a missing variable list fails here too. One
    // message covers both parameters and does not say which one was wrong.
    if (!dynamic_cast<TVarImage*>(first) || !dynamic_cast<TVarVisualConceptLocations*>(second)) {
        Print("Incorrect parameter types");
        return false;
    }
    return true;
}
