/*
 * Makes a classifier variable from a type word, and finds the classifier behind such a variable
 * for other commands. The word is stripped of its quotes, put into lower case and tried on the
 * factory before the destination is touched, so an unknown word leaves the destination as it was.
 */
#include "functions/function_create_classifier.h"

#include "classifiers/classifier_factory.h"
#include "functions/function_common.h"
#include "variables/var_classifier.h"

TFunctionCreateClassifier::TFunctionCreateClassifier()
{
    name = "createclassifier";
    hasResult = true;
    resultType = "classifier";
    minParams = 1;
    maxParams = 1;
}

void TFunctionCreateClassifier::ShowHelp()
{
    PrintLines({
        "Name:        CreateClassifier",
        "Description: Creates 'classifier' variable of a given type",
        "Syntax:      classifier = createclassifier(\"neural\")",
        "Returns:     'classifier'",
        "Parameters:  1 - string",
    });
}

bool TFunctionCreateClassifier::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"string"});
}

std::unique_ptr<TVar> TFunctionCreateClassifier::CreateResultVariable()
{
    return std::make_unique<TVarClassifier>();
}

bool TFunctionCreateClassifier::ExecuteWithResult(TVar* destination,
                                                  const TParameterList& parameters)
{
    auto* variable = dynamic_cast<TVarClassifier*>(destination);
    if (!variable) {
        Print("Destination is not of type 'classifier'");
        return false;
    }
    const std::string type = UnquotedWord(parameters[0]);
    // The factory serves as the test of the word: its result is only checked for null, and the
    // variable is then given the word, not this object.
    if (!TClassifierFactory::Create(type)) {
        Print("Unknown classifier type");
        return false;
    }
    variable->SetClassifierType(type);
    return true;
}

TClassifier* FindClassifier(const TVarList* list, const std::string& name,
                            const TTextCallback& print)
{
    const auto* variable =
        dynamic_cast<const TVarClassifier*>(list ? list->FindVariable(name) : nullptr);
    // A null list, an unknown name, another type and a classifier variable without a classifier
    // all end here, so callers need to test only for null.
    if (!variable || !variable->GetClassifier()) {
        print("Parameter 1 is not of type 'classifier'");
        return nullptr;
    }
    return variable->GetClassifier();
}
