#pragma once
// A minimal variable class for the interpreter's tests: a type name and a
// value, with a counter of destructions.

#include "interpreter/var.h"

class TTestVar : public TVar {
public:
    explicit TTestVar(const std::string& type = "testvar", int* destroyed = nullptr)
        : destroyedCounter(destroyed)
    {
        typeName = type;
    }
    ~TTestVar() override
    {
        if (destroyedCounter)
            ++*destroyedCounter;
    }
    std::unique_ptr<TVar> CreateNew() const override { return std::make_unique<TTestVar>(typeName); }
    void Assign(const TVar* other) override
    {
        ++assignCalls;
        lastSource = other;
        if (const auto* source = dynamic_cast<const TTestVar*>(other))
            value = source->value;
    }
    std::string GetDescription() const override { return "value " + value; }
    void Say(const std::string& text) const { Print(text); }

    std::string value;
    int assignCalls = 0;
    const TVar* lastSource = nullptr;

private:
    int* destroyedCounter;
};
