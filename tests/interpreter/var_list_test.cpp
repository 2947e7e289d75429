/*
 * Checks that TVarList finds, deletes, connects and destroys the variables it is given. Named
 * builds a TTestVar with a name, a value and an optional destruction counter, and the list then
 * owns it; Names reads the list back in order. Lookups and deletions go by exact name and act on
 * the first match.
 */
#include <gtest/gtest.h>

#include "interpreter/var.h"
#include "tests/interpreter/test_vars.h"

namespace {

std::unique_ptr<TTestVar> Named(const std::string& name, int* destroyed = nullptr,
                                const std::string& value = "")
{
    auto variable = std::make_unique<TTestVar>("testvar", destroyed);
    variable->SetName(name);
    variable->value = value;
    return variable;
}

std::vector<std::string> Names(const TVarList& list)
{
    std::vector<std::string> names;
    for (const auto& v : list.GetVariables())
        names.push_back(v->GetName());
    return names;
}

TEST(VarList, FindsByExactName)
{
    TVarList list;
    EXPECT_EQ(list.FindVariable("x"), nullptr);
    for (const char* name : {"x", "y", "z"})
        list.AddVariable(Named(name));
    ASSERT_NE(list.FindVariable("y"), nullptr);
    EXPECT_EQ(list.FindVariable("y")->GetName(), "y");
    EXPECT_EQ(list.FindVariable("Y"), nullptr);
}

TEST(VarList, DuplicateNamesActOnTheFirst)
{
    TVarList list;
    list.AddVariable(Named("a", nullptr, "first"));
    list.AddVariable(Named("a", nullptr, "second"));
    // The cast holds because this list is filled with TTestVar objects only. Deleting takes one
    // entry, so the second "a" then comes to light.
    EXPECT_EQ(static_cast<TTestVar*>(list.FindVariable("a"))->value, "first");
    list.DeleteVariable("a");
    EXPECT_EQ(static_cast<TTestVar*>(list.FindVariable("a"))->value, "second");
    list.DeleteVariable("a");
    EXPECT_EQ(list.FindVariable("a"), nullptr);
}

TEST(VarList, DeleteKeepsOrderAndIgnoresAbsentNames)
{
    std::vector<std::string> messages;
    TVarList list;
    list.SetOnOutput([&](const std::string& text) { messages.push_back(text); });
    for (const char* name : {"a", "b", "c"})
        list.AddVariable(Named(name));
    list.DeleteVariable("a");
    EXPECT_EQ(Names(list), (std::vector<std::string>{"b", "c"}));
    list.DeleteVariable("nothing");
    EXPECT_EQ(Names(list), (std::vector<std::string>{"b", "c"}));
    EXPECT_TRUE(messages.empty());
}

TEST(VarList, ForwardsMessagesOfAddedVariables)
{
    std::vector<std::string> messages;
    TVarList list;
    list.SetOnOutput([&](const std::string& text) { messages.push_back(text); });
    auto variable = Named("v");
    // The list takes over the same object, so this pointer stays usable after the move, as long as
    // the list keeps the variable.
    TTestVar* raw = variable.get();
    raw->Say("before");  // not in a table yet: no callback, and no throw
    list.AddVariable(std::move(variable));
    raw->Say("Database contains 3 images");
    EXPECT_EQ(messages, std::vector<std::string>{"Database contains 3 images"});
}

TEST(VarList, DestroysEveryVariableOnce)
{
    // Declared outside the block because the destructors write to it when the list goes out of
    // scope. The repeated "a" must be counted too, hence 3.
    int destroyed = 0;
    {
        TVarList list;
        for (const char* name : {"a", "b", "a"})
            list.AddVariable(Named(name, &destroyed));
    }
    EXPECT_EQ(destroyed, 3);
}

}  // namespace
