#include "interpreter/var.h"

#include <algorithm>

TVar::~TVar() = default;

void TVar::Print(const std::string& text) const
{
    if (onOutput)
        onOutput(text);
}

TVarList::~TVarList()
{
    // First to last, each through DeleteVariable, as a reset does.
    while (!variables.empty())
        DeleteVariable(variables.front()->GetName());
}

TVar* TVarList::FindVariable(const std::string& name) const
{
    for (const auto& variable : variables)
        if (variable->GetName() == name)
            return variable.get();
    return nullptr;
}

void TVarList::AddVariable(std::unique_ptr<TVar> variable)
{
    if (!variable)
        return;
    variable->SetOnOutput([this](const std::string& text) { Print(text); });
    variables.push_back(std::move(variable));
}

void TVarList::DeleteVariable(const std::string& name)
{
    auto it = std::find_if(variables.begin(), variables.end(),
                           [&](const std::unique_ptr<TVar>& v) { return v->GetName() == name; });
    if (it == variables.end())
        return;
    // Take the variable out before destroying it, so that the table is
    // consistent while its destructor runs.
    std::unique_ptr<TVar> doomed = std::move(*it);
    variables.erase(it);
    doomed.reset();
}

void TVarList::Print(const std::string& text) const
{
    onOutput(text);
}
