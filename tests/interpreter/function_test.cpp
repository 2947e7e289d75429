/*
 * Tests the checks and default answers that TFunction gives to every function built on it. A small
 * probe subclass sets the allowed parameter range and collects each message, so a test can compare
 * both the result and the exact wording. The tables use a new probe for each case, because
 * messages pile up within one object. Where variables matter, the list is handed over by pointer
 * and has to outlive the probe.
 */
#include <gtest/gtest.h>

#include "interpreter/function.h"
#include "tests/interpreter/test_vars.h"

namespace {

class TProbeFunction : public TFunction {
public:
    TProbeFunction(uint32_t min, uint32_t max)
    {
        name = "probe";
        minParams = min;
        maxParams = max;
        // The callback captures this, so a probe must stay where it was built; a copy would go on
        // writing into the messages of the first object.
        SetOnOutput([this](const std::string& text) { messages.push_back(text); });
    }
    bool CheckKinds(const TParameterList& parameters, std::initializer_list<const char*> kinds)
    {
        return CheckCountAndKinds(parameters, kinds);
    }
    std::vector<std::string> messages;
};

TEST(FunctionChecks, ParameterCountMessages)
{
    struct Case {
        uint32_t min, max, count;
        bool ok;
        std::string message;
    };
    // The wording depends on the range: equal limits give an exact number, with the singular for
    // 1, a range of 0 to 0 has its own sentence, and differing limits print both ends whether the
    // count is too low or too high.
    const std::vector<Case> cases = {
        {2, 2, 2, true, ""},
        {2, 2, 3, false, "Function needs 2 parameters"},
        {0, 0, 1, false, "Function does not take parameters"},
        {1, 1, 0, false, "Function needs 1 parameter"},
        {1, 2, 3, false, "Function needs 1 to 2 parameters"},
        {1, 2, 0, false, "Function needs 1 to 2 parameters"},
        {1, 2, 2, true, ""},
        {3, 3, 0, false, "Function needs 3 parameters"},
    };
    for (const Case& c : cases) {
        TProbeFunction f(c.min, c.max);
        EXPECT_EQ(f.CheckParameterCount(c.count), c.ok) << c.min << ".." << c.max << " " << c.count;
        if (c.ok)
            EXPECT_TRUE(f.messages.empty());
        else
            EXPECT_EQ(f.messages, std::vector<std::string>{c.message});
    }
}

TEST(FunctionChecks, ParameterKinds)
{
    TVarList variables;
    auto known = std::make_unique<TTestVar>();
    known->SetName("img");
    variables.AddVariable(std::move(known));

    struct Case {
        std::string text, kind;
        bool ok;
        std::string message;
    };
    // Variable names are compared with their case. A lone quote passes as a string because it is
    // both the first and the last character, while "abc without its closing quote fails. Kinds
    // with no check of their own, such as integer here, accept any text.
    const std::vector<Case> cases = {
        {"img", "variable", true, ""},
        {"IMG", "variable", false, "Parameter 1 (IMG) is an unknown variable"},
        {"\"a b\"", "string", true, ""},
        {"\"", "string", true, ""},
        {"", "string", false, "Parameter 1 () is not of type 'string', use syntax \"...\""},
        {"abc", "string", false, "Parameter 1 (abc) is not of type 'string', use syntax \"...\""},
        {"\"abc", "string", false, "Parameter 1 (\"abc) is not of type 'string', use syntax \"...\""},
        {"true", "boolean", true, ""},
        {"false", "boolean", true, ""},
        {"yes", "boolean", false, "Parameter 1 (yes) is not of type 'boolean', use true or false"},
        {"anything", "integer", true, ""},
    };
    for (const Case& c : cases) {
        TProbeFunction f(1, 1);
        f.SetVarList(&variables);
        // The first argument is the parameter's number as shown to the user, counted from 1.
        EXPECT_EQ(f.CheckParameterType(1, c.text, c.kind), c.ok) << c.text << " as " << c.kind;
        if (c.ok)
            EXPECT_TRUE(f.messages.empty());
        else
            EXPECT_EQ(f.messages, std::vector<std::string>{c.message});
    }
}

TEST(FunctionChecks, EveryParameterIsCheckedAfterTheCount)
{
    TVarList variables;
    TProbeFunction f(2, 3);
    f.SetVarList(&variables);
    // Two parameters satisfy the minimum of 2, so the third kind is optional and goes unchecked.
    // Checking does not stop at the first bad parameter, so both are reported in one go.
    EXPECT_FALSE(f.CheckKinds({"a", "b"}, {"variable", "variable", "string"}));
    EXPECT_EQ(f.messages, (std::vector<std::string>{"Parameter 1 (a) is an unknown variable",
                                                    "Parameter 2 (b) is an unknown variable"}));

    // A failed count checks no kind at all.
    f.messages.clear();
    EXPECT_FALSE(f.CheckKinds({"a", "b", "c", "d"}, {"variable", "variable", "string"}));
    EXPECT_EQ(f.messages, std::vector<std::string>{"Function needs 2 to 3 parameters"});
}

TEST(FunctionChecks, StripQuotes)
{
    EXPECT_EQ(TFunction::StripQuotes("\"lbp\""), "lbp");
    // One quote serves as both ends and must give an empty string; taking off two characters from
    // a length of 1 would go wrong.
    EXPECT_EQ(TFunction::StripQuotes("\""), "");
    EXPECT_EQ(TFunction::StripQuotes("\"\""), "");
    EXPECT_EQ(TFunction::StripQuotes(""), "");
}

TEST(FunctionDefaults, WrongFormOfCallIsRefused)
{
    TProbeFunction f(0, 0);
    // By default any parameters are accepted silently and there is no result variable, so a
    // subclass that needs checks has to supply them.
    EXPECT_TRUE(f.CheckParameters({"anything"}));
    EXPECT_EQ(f.CreateResultVariable(), nullptr);
    EXPECT_FALSE(f.Execute({}));
    TTestVar destination;
    EXPECT_FALSE(f.ExecuteWithResult(&destination, {}));
    f.ShowHelp();
    // Only the last three calls print. Each refusal names the other form of call: Execute asks for
    // a destination variable, ExecuteWithResult says none is needed.
    EXPECT_EQ(f.messages,
              (std::vector<std::string>{
                  "This function needs a destination variable - function not executed",
                  "This function does not need a destination variable - function not executed",
                  "No help available for this function"}));
}

}  // namespace
