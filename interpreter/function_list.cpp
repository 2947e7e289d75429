#include "interpreter/function_list.h"

#include "interpreter/script_functions.h"

TFunctionList::TFunctionList()
{
    // Registration order: the order of the "help" listing.
    functions.push_back(std::make_unique<TFunctionExecuteScript>());
    functions.push_back(std::make_unique<TFunctionReset>());

    for (const auto& function : functions) {
        function->SetOnOutput([this](const std::string& text) { Print(text); });
        function->SetOnCommand([this](const std::string& command) { ExecuteCommand(command); });
    }
}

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
    for (const auto& function : functions)
        if (function->GetName() == name)
            return function.get();
    return nullptr;
}
