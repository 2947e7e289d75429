/*
 * Builds the fixed table of built-in functions and gives them their shared context. Output and
 * commands from a function travel through the list to the callbacks set on it, while the setters
 * hand the same raw pointers to every function. The table does not change after construction, so a
 * pointer from FindFunction stays valid as long as the list lives.
 */
#include "interpreter/function_list.h"

#include "functions/function_create_classifier.h"
#include "functions/function_evaluate_index.h"
#include "functions/function_find_visual_concept_locations.h"
#include "functions/function_get_classifier_setting.h"
#include "functions/function_learn_visual_concept.h"
#include "functions/function_load_database.h"
#include "functions/function_load_feature.h"
#include "functions/function_load_image.h"
#include "functions/function_load_photrove_tags.h"
#include "functions/function_remove_feature.h"
#include "functions/function_save_feature.h"
#include "functions/function_search_image.h"
#include "functions/function_search_tags.h"
#include "functions/function_segment_image.h"
#include "functions/function_set_classifier_setting.h"
#include "functions/function_update_feature.h"
#include "functions/function_update_visual_concept_tags.h"
#include "interpreter/script_functions.h"
#include "ui/function_display_image.h"
#include "ui/function_display_index.h"
#include "ui/function_display_index_map.h"
#include "ui/function_display_visual_concept_locations.h"

TFunctionList::TFunctionList()
{
    // Registration order: the order of the "help" listing.
    functions.push_back(std::make_unique<TFunctionLoadImage>());
    functions.push_back(std::make_unique<TFunctionLoadDatabase>());
    functions.push_back(std::make_unique<TFunctionDisplayImage>());
    functions.push_back(std::make_unique<TFunctionUpdateFeature>());
    functions.push_back(std::make_unique<TFunctionSearchImage>());
    functions.push_back(std::make_unique<TFunctionLoadFeature>());
    functions.push_back(std::make_unique<TFunctionSaveFeature>());
    functions.push_back(std::make_unique<TFunctionDisplayIndex>());
    functions.push_back(std::make_unique<TFunctionDisplayIndexMap>());
    functions.push_back(std::make_unique<TFunctionLearnVisualConcept>());
    functions.push_back(std::make_unique<TFunctionFindVisualConceptLocations>());
    functions.push_back(std::make_unique<TFunctionDisplayVisualConceptLocations>());
    functions.push_back(std::make_unique<TFunctionUpdateVisualConceptTags>());
    functions.push_back(std::make_unique<TFunctionSearchTags>());
    functions.push_back(std::make_unique<TFunctionSegmentImage>());
    functions.push_back(std::make_unique<TFunctionLoadPhotroveTags>());
    functions.push_back(std::make_unique<TFunctionExecuteScript>());
    functions.push_back(std::make_unique<TFunctionEvaluateIndex>());
    functions.push_back(std::make_unique<TFunctionRemoveFeature>());
    functions.push_back(std::make_unique<TFunctionCreateClassifier>());
    functions.push_back(std::make_unique<TFunctionGetClassifierSetting>());
    functions.push_back(std::make_unique<TFunctionSetClassifierSetting>());
    functions.push_back(std::make_unique<TFunctionReset>());

    // The lambdas hold the list, not its callbacks, which are still empty here. They are looked up
    // at each call, so a callback set on the list later reaches every function, and the list must
    // stay at its address.
    for (const auto& function : functions) {
        function->SetOnOutput([this](const std::string& text) { Print(text); });
        // A command sent this way can run another function while the sender is still executing.
        function->SetOnCommand([this](const std::string& command) { ExecuteCommand(command); });
    }
}

// The standard does not fix the order in which a vector destroys its elements, so the loop empties
// the slots first.
TFunctionList::~TFunctionList()
{
    // In table order, each through its virtual destructor.
    for (auto& function : functions)
        function.reset();
}

void TFunctionList::SetVarList(TVarList* list)
{
    for (const auto& function : functions)
        function->SetVarList(list);
}

void TFunctionList::SetFeatureList(TFeatureList* list)
{
    // The controller destroys the feature list and the classifier factory before this table, so a
    // function's destructor must not use either; the variable list outlives the table.
    for (const auto& function : functions)
        function->SetFeatureList(list);
}

void TFunctionList::SetClassifierFactory(TClassifierFactory* factory)
{
    for (const auto& function : functions)
        function->SetClassifierFactory(factory);
}

TFunction* TFunctionList::FindFunction(const std::string& name) const
{
    // Should two functions share a name, only the one registered earlier can be reached.
    for (const auto& function : functions)
        if (function->GetName() == name)
            return function.get();
    // Null is an ordinary result: the controller answers it with a "not found" message, for calls
    // and for help alike.
    return nullptr;
}
