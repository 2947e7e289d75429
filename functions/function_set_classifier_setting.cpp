/*
 * Changes one setting of an existing classifier: Execute finds the classifier by its variable,
 * then hands it the key and the value, both as unquoted words.
 */
#include "functions/function_set_classifier_setting.h"

#include "functions/function_common.h"
#include "functions/function_create_classifier.h"
#include "interpreter/text.h"
#include "classifiers/classifier.h"

TFunctionSetClassifierSetting::TFunctionSetClassifierSetting()
{
    name = "setclassifiersetting";
    minParams = 3;
    maxParams = 3;
}

bool TFunctionSetClassifierSetting::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"variable", "string", "string"});
}

bool TFunctionSetClassifierSetting::Execute(const TParameterList& parameters)
{
    // Nothing is printed here on failure; the lookup is given onOutput.
    TClassifier* classifier = FindClassifier(varList, parameters[0], onOutput);
    if (!classifier)
        return false;
    const std::string key = UnquotedWord(parameters[1]);
    // A false result is reported to the user as an unknown key.
    if (!classifier->SetSetting(key, UnquotedWord(parameters[2]))) {
        Print(FormatString("Setting '%s' does not exist", key.c_str()));
        return false;
    }
    return true;
}
