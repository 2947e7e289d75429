/*
 * Checks how a command line is turned into a command object or refused with a message. A table of
 * cases runs through one parameterised test, which gives each line to a new parser and compares
 * every part of the result. Two further tests call the splitting and normalising steps directly,
 * because their handling of white space is hard to see in a whole line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/parser.h"

namespace {

// The tables fill these fields by position, so a new field belongs at the end, or every row must
// change.
struct ParseCase {
    std::string line;
    // Empty kind: the parser must refuse the line with this message.
    std::string kind;
    std::string destination;
    std::string source;
    std::string function;
    std::vector<std::string> parameters;
    std::string message;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. It makes a failed case show its line.
void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << "line '" << c.line << "'";
}

class ParserTable : public testing::TestWithParam<ParseCase> {};

TEST_P(ParserTable, ParsesAsSpecified)
{
    const ParseCase& c = GetParam();
    std::vector<std::string> messages;
    TParser parser;
    parser.SetOnOutput([&](const std::string& text) { messages.push_back(text); });

    std::unique_ptr<TCommand> command = parser.Parse(c.line);
    if (c.kind.empty()) {
        EXPECT_EQ(command, nullptr);
        // A refusal must say why exactly once; a second message would reach the user as well.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], c.message);
        return;
    }
    // Must be an ASSERT, as the lines below dereference the command.
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(command->GetKind(), c.kind);
    EXPECT_EQ(command->GetDestination(), c.destination);
    EXPECT_EQ(command->GetSource(), c.source);
    EXPECT_EQ(command->GetFunctionName(), c.function);
    EXPECT_EQ(command->GetParameters(), c.parameters);
}

const char* kSyntax = "Syntax error while parsing function call";

// The first "=" splits the line, so "a=b=c" has the source "b=c". Parameters run from the first
// "(" to the first ")", so "f(g(x))" passes "g(x" and the b in "f(a)b" is dropped. "f(a)=b" is a
// plain assignment because no call stands to the right of the "=". Empty brackets give no
// parameter, but each comma adds a piece even when it is empty: "f(,)" has two.
INSTANTIATE_TEST_SUITE_P(
    UnquotedLines, ParserTable,
    testing::Values(
        ParseCase{"a=b", "assign", "a", "b", "", {}, ""},
        ParseCase{"A = B", "assign", "a", "b", "", {}, ""},
        ParseCase{"a=b=c", "assign", "a", "b=c", "", {}, ""},
        ParseCase{"a==b", "assign", "a", "=b", "", {}, ""},
        ParseCase{"=b", "", "", "", "", {}, "Destination variable not specified"},
        ParseCase{"a=", "", "", "", "", {}, "Source variable not specified"},
        ParseCase{"=", "", "", "", "", {}, "Destination variable not specified"},
        ParseCase{"LoadImage(X)", "function", "", "", "loadimage", {"x"}, ""},
        ParseCase{"f()", "function", "", "", "f", {}, ""},
        ParseCase{"f( )", "function", "", "", "f", {}, ""},
        ParseCase{"f(a, b)", "function", "", "", "f", {"a", "b"}, ""},
        ParseCase{"f(a,)", "function", "", "", "f", {"a", ""}, ""},
        ParseCase{"f(,)", "function", "", "", "f", {"", ""}, ""},
        ParseCase{"f(,a)", "function", "", "", "f", {"", "a"}, ""},
        ParseCase{"f(g(x))", "function", "", "", "f", {"g(x"}, ""},
        ParseCase{"f(a)b", "function", "", "", "f", {"a"}, ""},
        ParseCase{"x=f(a,b)", "assignfunction", "x", "", "f", {"a", "b"}, ""},
        ParseCase{"f(a)=b", "assign", "f(a)", "b", "", {}, ""},
        ParseCase{"f", "", "", "", "", {}, kSyntax},
        ParseCase{"(a)", "", "", "", "", {}, kSyntax},
        ParseCase{"f)x(", "", "", "", "", {}, kSyntax},
        ParseCase{"f(a", "", "", "", "", {}, kSyntax},
        ParseCase{"x=(a)", "", "", "", "", {}, kSyntax},
        ParseCase{"x=f(a", "", "", "", "", {}, kSyntax},
        ParseCase{"", "", "", "", "", {}, kSyntax},
        ParseCase{"   \t ", "", "", "", "", {}, kSyntax},
        ParseCase{"HELP", "", "", "", "", {}, kSyntax}));

// Quoted text keeps its blanks and, on this platform, its case; every comma
// still splits and "=" still makes an assignment.
INSTANTIATE_TEST_SUITE_P(
    QuotedLines, ParserTable,
    testing::Values(
        ParseCase{"Img = LoadImage(\"/My Photos/Beach.JPG\")", "assignfunction", "img", "",
                  "loadimage", {"\"/My Photos/Beach.JPG\""}, ""},
        ParseCase{"f(\"a, b\")", "function", "", "", "f", {"\"a", "b\""}, ""},
        ParseCase{"f(\"a=b\")", "assign", "f(\"a", "b\")", "", {}, ""},
        // One quote: the text left of it counts as quoted, the rest not.
        ParseCase{"X = F(\"a B)", "assignfunction", "X ", "", " F", {"\"ab"}, ""},
        ParseCase{"\"My Var\" = b", "assign", "\"My Var\"", "b", "", {}, ""},
        ParseCase{"f(\" x \" , Y)", "function", "", "", "f", {"\" x \"", "y"}, ""}));

TEST(ParserSplit, TrimsAllWhiteSpaceAtPieceEnds)
{
    // The old entry shows that the list is emptied first, so a caller may reuse one.
    std::vector<std::string> list = {"stale"};
    TParser::SplitParameters("\ta\r\n,\v b \f", list);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
    // Empty text gives no pieces rather than one empty piece; this is what lets "f()" pass the
    // check of a function that takes no parameters.
    TParser::SplitParameters("", list);
    EXPECT_TRUE(list.empty());
}

// Outside the quotes letters are lowered and the blanks before A, before the opening quote and
// after the closing one disappear, while "C D" keeps both its case and its blank.
TEST(ParserNormalise, KeepsOtherWhiteSpaceOutsideQuotes)
{
    // Only blanks and tabs are removed; LF and CR stay for the later trim.
    EXPECT_EQ(TParser::Normalise(" A\r\nB \"C D\" "), "a\r\nb\"C D\"");
}

}  // namespace
