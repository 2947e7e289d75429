/*
 * Prints the settings of a classifier variable, either one by its name or all of them in turn. It
 * only reads the classifier, and FindClassifier has already printed the reason when there is none.
 */
#include "functions/function_get_classifier_setting.h"

#include "functions/function_common.h"
#include "functions/function_create_classifier.h"
#include "interpreter/text.h"
#include "classifiers/classifier.h"

TFunctionGetClassifierSetting::TFunctionGetClassifierSetting()
{
    name = "getclassifiersetting";
    minParams = 1;
    maxParams = 2;
}

bool TFunctionGetClassifierSetting::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"variable", "string"});
}

bool TFunctionGetClassifierSetting::Execute(const TParameterList& parameters)
{
    const TClassifier* classifier = FindClassifier(varList, parameters[0], onOutput);
    if (!classifier)
        return false;
    // A missing second parameter and one with nothing between its quotes both leave the key empty,
    // which selects the full list.
    const std::string key = parameters.size() > 1 ? UnquotedWord(parameters[1]) : std::string();
    if (!key.empty()) {
        Print(FormatString("%s = %s", key.c_str(), classifier->GetSetting(key).c_str()));
        return true;
    }
    const unsigned count = classifier->GetSettingCount();
    Print(FormatString("%d setting available: ", static_cast<int>(count)));
    for (unsigned i = 0; i < count; ++i) {
        // Names from the classifier are looked up exactly as it spells them, whereas a key typed
        // by the user arrives in lower case.
        const std::string setting = classifier->GetSettingName(i);
        Print(FormatString("%s = %s", setting.c_str(), classifier->GetSetting(setting).c_str()));
    }
    return true;
}
