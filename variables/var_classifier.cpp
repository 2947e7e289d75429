/*
 * Keeps a type word and the classifier made for it in step: both change only in SetClassifierType,
 * which Assign goes through as well, and GetDescription turns the word into text.
 */
#include "variables/var_classifier.h"

#include "classifiers/classifier_factory.h"

TVarClassifier::TVarClassifier()
{
    typeName = "classifier";
}

TVarClassifier::~TVarClassifier() = default;

std::unique_ptr<TVar> TVarClassifier::CreateNew() const
{
    return std::make_unique<TVarClassifier>();
}

void TVarClassifier::Assign(const TVar* other)
{
    const auto* source = dynamic_cast<const TVarClassifier*>(other);
    if (!source)
        return;
    // A copy first: the source may be this variable.
    const std::string type = source->classifierType;
    SetClassifierType(type);
}

std::string TVarClassifier::GetDescription() const
{
    if (classifierType == "nearest")
        return "Nearest neighbor";
    if (classifierType == "neural")
        return "Neural network";
    if (classifierType == "svm")
        return "Support vector machine, kernel: " +
               (classifier ? classifier->GetSetting("kernel") : std::string());
    return std::string();
}

void TVarClassifier::SetClassifierType(const std::string& type)
{
    // Let go before the factory runs, so the old classifier is given up for an unknown type too.
    classifier.reset();
    classifier = TClassifierFactory::Create(type);
    // A word the factory does not know is not kept.
    classifierType = classifier ? type : std::string();
}
