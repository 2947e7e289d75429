#include <gtest/gtest.h>

#include <cstdint>

#include <sys/stat.h>

#include "interpreter/string_list.h"
#include "interpreter/text.h"
#include "tests/support/test_util.h"

namespace {

using Lines = std::vector<std::string>;

TEST(StringList, LoadsLineFiles)
{
    struct Case {
        std::string bytes;
        Lines lines;
    };
    // A line counts only once its LF is read, so "a\nb" gives just "a". One CR before the LF goes
    // with it, a lone CR inside stays. The NUL case passes its length, 6, since the literal would
    // otherwise end at the NUL; its text stops after "ab", without a line end, and yields nothing.
    const std::vector<Case> cases = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\nb", {"a"}},
        {"", {}},
        {"\n\n", {"", ""}},
        {"x\r\n\r\ny\r\n", {"x", "", "y"}},
        {std::string("ab\0xy\n", 6), {}},
        {"a\rb\n", {"a\rb"}},
        {"  # not a comment \n", {"  # not a comment "}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        WriteFile(dir.File("list.txt"), c.bytes);
        TStringList list;
        // An old entry shows that loading replaces the list instead of adding to it.
        list.lines = {"old"};
        list.LoadFromFile(dir.File("list.txt"));
        EXPECT_EQ(list.lines, c.lines) << "bytes: " << testing::PrintToString(c.bytes);
    }
}

TEST(StringList, MissingFileOrDirectoryLoadsEmpty)
{
    TempDir dir;
    TStringList list;
    list.lines = {"a", "b"};
    list.LoadFromFile(dir.File("missing.txt"));
    EXPECT_TRUE(list.lines.empty());
    list.lines = {"a"};
    list.LoadFromFile(dir.Path().string());
    EXPECT_TRUE(list.lines.empty());
}

TEST(StringList, FifoLoadsEmptyWithoutWaiting)
{
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("fifo.txt").c_str(), 0644), 0);
    TStringList list;
    list.lines = {"a"};
    list.LoadFromFile(dir.File("fifo.txt"));
    EXPECT_TRUE(list.lines.empty());
    list.lines = {"a"};
    list.LoadFromFile(dir.File("fifo.txt"), 25, 10);
    EXPECT_TRUE(list.lines.empty());
}

// Within bounds: so many lines, lines up to so long (a longer one is left
// out), and no more of the file than so many such lines fill.
TEST(StringList, LoadsWithinBounds)
{
    struct Case {
        std::string bytes;
        size_t maxLines, maxLineLength;
        Lines lines;
    };
    const std::vector<Case> cases = {
        {"1\n2\n3\n4\n", 3, 4, {"1", "2", "3"}},
        {"abcd\r\nabcde\nab\n", 3, 4, {"abcd", "ab"}},
        {"abcd\r\r\nx\n", 3, 4, {"x"}},
        // 3 lines of at most 4 bytes fill 18 bytes (with CR LF); the rest
        // of the file is not read.
        {"abcd\r\nabcd\r\nabcd\r\n", 3, 4, {"abcd", "abcd", "abcd"}},
        {"toolong\ntoolong\na\nnot read\n", 3, 4, {"a"}},
        {"toolong\ntoolong\nab\n", 3, 4, {}},
        {std::string(100000, 'x') + "\nlast\n", SIZE_MAX, SIZE_MAX, {std::string(100000, 'x'), "last"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        WriteFile(dir.File("list.txt"), c.bytes);
        TStringList list;
        list.lines = {"old"};
        list.LoadFromFile(dir.File("list.txt"), c.maxLines, c.maxLineLength);
        EXPECT_EQ(list.lines, c.lines) << "bytes: " << testing::PrintToString(c.bytes.substr(0, 40));
    }
}

TEST(StringList, SavesWithLfAfterEveryLine)
{
    TempDir dir;
    TStringList list;
    list.lines = {"x", ""};
    list.SaveToFile(dir.File("out.txt"));
    EXPECT_EQ(ReadFile(dir.File("out.txt")), "x\n\n");

    list.lines.clear();
    list.SaveToFile(dir.File("out.txt"));
    EXPECT_EQ(ReadFile(dir.File("out.txt")), "");

    list.lines = {"one", "two words", "  three\t"};
    list.SaveToFile(dir.File("out.txt"));
    TStringList back;
    back.LoadFromFile(dir.File("out.txt"));
    EXPECT_EQ(back.lines, list.lines);
}

TEST(StringList, UnwritablePathWritesNothing)
{
    TempDir dir;
    TStringList list;
    list.lines = {"x"};
    list.SaveToFile(dir.File("no/such/dir/out.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("no/such/dir/out.txt")));
}

TEST(StringList, AssignCopiesAndSelfAssignKeeps)
{
    TStringList a, b;
    a.lines = {"1", "2"};
    b.lines = {"x"};
    b.Assign(a);
    EXPECT_EQ(b.lines, a.lines);
    a.lines[0] = "changed";
    EXPECT_EQ(b.lines[0], "1");
    // An Assign that cleared its own lines before copying would lose them here.
    b.Assign(b);
    EXPECT_EQ(b.lines, (Lines{"1", "2"}));
}

TEST(FormatString, FormatsTheSystemsConversions)
{
    EXPECT_EQ(FormatString("Function needs %d parameters", 3), "Function needs 3 parameters");
    EXPECT_EQ(FormatString("Variable '%s' not found", "abc"), "Variable 'abc' not found");
    EXPECT_EQ(FormatString("MAP: %.08f", 0.5), "MAP: 0.50000000");
    EXPECT_EQ(FormatString("no conversions"), "no conversions");
    EXPECT_EQ(FormatString("%s", ""), "");
    const std::string longText(5000, 'x');
    // The 5002 bytes must come back uncut, more than a small fixed buffer would hold.
    EXPECT_EQ(FormatString("<%s>", longText.c_str()), "<" + longText + ">");
}

TEST(Text, TrimAndLower)
{
    EXPECT_EQ(TrimWhitespace(" \t\n\v\f\rab c\r\n"), "ab c");
    EXPECT_EQ(TrimWhitespace("   "), "");
    // The bytes after the dash are one UTF-8 capital letter outside ASCII and stay as they are.
    EXPECT_EQ(ToLowerAscii("AbC-\xC3\x84"), "abc-\xC3\x84");
}

}  // namespace
