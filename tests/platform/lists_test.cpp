#include "platform/lists.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using plat::ByteString;

std::vector<ByteString> Items(const plat::TStringList& l)
{
    std::vector<ByteString> out;
    for (int i = 0; i < l.Count(); ++i) out.push_back(l.Strings(i));
    return out;
}

void ExpectListError(const std::function<void()>& f, const char* message)
{
    try {
        f();
        ADD_FAILURE() << "no EListError, expected \"" << message << "\"";
    } catch (const plat::EListError& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

TEST(List, IndexErrorsNameTheIndex)
{
    plat::TList l;
    int a = 1, b = 2, c = 3;
    l.Add(&a);
    l.Add(&b);
    l.Insert(0, &c);  // c a b
    l.Insert(3, nullptr);
    EXPECT_EQ(l.Count(), 4);
    EXPECT_EQ(l.First(), &c);
    EXPECT_EQ(l.Last(), nullptr);
    l.Pack();
    EXPECT_EQ(l.Count(), 3);
    l.Move(0, 2);  // a b c
    EXPECT_EQ(l.Items(2), &c);
    l.Exchange(0, 1);  // b a c
    EXPECT_EQ(l.Items(0), &b);
    EXPECT_EQ(l.Remove(&a), 1);
    EXPECT_EQ(l.Remove(&a), -1);
    EXPECT_EQ(l.IndexOf(&c), 1);

    ExpectListError([&] { l.Items(2); }, "List index out of bounds (2)");
    ExpectListError([&] { l.Items(-1); }, "List index out of bounds (-1)");
    ExpectListError([&] { l.SetItems(5, nullptr); }, "List index out of bounds (5)");
    ExpectListError([&] { l.Insert(3, nullptr); }, "List index out of bounds (3)");
    ExpectListError([&] { l.Delete(2); }, "List index out of bounds (2)");
    ExpectListError([&] { l.Exchange(0, 7); }, "List index out of bounds (7)");
    ExpectListError([&] { l.Move(9, 0); }, "List index out of bounds (9)");
    ExpectListError([&] { l.SetCapacity(1); }, "List capacity out of bounds (1)");
    plat::TList empty;
    ExpectListError([&] { empty.First(); }, "List index out of bounds (0)");
    ExpectListError([&] { empty.Last(); }, "List index out of bounds (-1)");
}

TEST(StringList, SortedAddFollowsTheDuplicatesRule)
{
    struct Case {
        plat::TDuplicates dup;
        bool caseSensitive;
        std::vector<ByteString> result;
        bool raises;
    } cases[] = {
        {plat::dupIgnore, false, {"apple", "Banana", "cherry"}, false},
        {plat::dupAccept, false, {"APPLE", "apple", "banana", "Banana", "cherry"}, false},  // a new equal string goes first
        {plat::dupError, false, {"apple", "Banana", "cherry"}, true},
        {plat::dupIgnore, true, {"APPLE", "Banana", "apple", "banana", "cherry"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.dup) * 10 + c.caseSensitive);
        plat::TStringList l;
        l.SetCaseSensitive(c.caseSensitive);
        l.SetSorted(true);
        l.SetDuplicates(c.dup);
        bool raised = false;
        for (const char* s : {"cherry", "apple", "Banana", "banana", "APPLE"}) {
            try {
                l.Add(s);
            } catch (const plat::EListError& e) {
                EXPECT_STREQ(e.what(), "String list does not allow duplicates");
                raised = true;
            }
        }
        EXPECT_EQ(raised, c.raises);
        EXPECT_EQ(Items(l), c.result);
    }
    // dupIgnore returns the index of the string already there.
    plat::TStringList l;
    l.SetSorted(true);
    l.Add("b");
    l.Add("a");
    EXPECT_EQ(l.Add("B"), 1);
    // Unsorted lists accept duplicates whatever the rule.
    plat::TStringList u;
    u.SetDuplicates(plat::dupError);
    u.Add("x");
    EXPECT_NO_THROW(u.Add("x"));
    EXPECT_EQ(u.Count(), 2);
}

TEST(StringList, IndexOfAndFind)
{
    for (bool sorted : {false, true}) {
        SCOPED_TRACE(sorted);
        plat::TStringList l;
        for (const char* s : {"delta", "Alpha", "charlie", "bravo", "echo"}) l.Add(s);
        l.SetSorted(sorted);
        struct Case { const char* s; int sortedIndex; int unsortedIndex; } cases[] = {
            {"alpha", 0, 1}, {"BRAVO", 1, 3}, {"Charlie", 2, 2}, {"delta", 3, 0}, {"echo", 4, 4},
            {"foxtrot", -1, -1}, {"", -1, -1}, {"alph", -1, -1},
        };
        for (const auto& c : cases) EXPECT_EQ(l.IndexOf(c.s), sorted ? c.sortedIndex : c.unsortedIndex) << c.s;
        l.SetCaseSensitive(true);
        EXPECT_EQ(l.IndexOf("alpha"), -1);
        EXPECT_EQ(l.IndexOf("Alpha"), sorted ? 0 : 1);
    }
    plat::TStringList l;
    l.SetSorted(true);
    l.SetDuplicates(plat::dupAccept);
    for (const char* s : {"b", "d", "b", "f"}) l.Add(s);  // b b d f
    int index = -1;
    EXPECT_TRUE(l.Find("B", index));
    EXPECT_EQ(index, 0);  // the first of equal strings
    EXPECT_FALSE(l.Find("c", index));
    EXPECT_EQ(index, 2);  // where it would go
    EXPECT_FALSE(l.Find("z", index));
    EXPECT_EQ(index, 4);
}

TEST(StringList, SortedListRefusesPositionalChanges)
{
    plat::TStringList l;
    l.Add("b");
    l.Add("a");
    l.Insert(0, "c");  // allowed while unsorted
    EXPECT_EQ(Items(l), (std::vector<ByteString>{"c", "b", "a"}));
    l.SetSorted(true);
    EXPECT_EQ(Items(l), (std::vector<ByteString>{"a", "b", "c"}));
    ExpectListError([&] { l.Insert(0, "z"); }, "Operation not allowed on sorted list");
    ExpectListError([&] { l.InsertObject(0, "z", nullptr); }, "Operation not allowed on sorted list");
    ExpectListError([&] { l.SetStrings(0, "z"); }, "Operation not allowed on sorted list");
    ExpectListError([&] { l.Strings(3); }, "List index out of bounds (3)");
    ExpectListError([&] { l.Delete(-1); }, "List index out of bounds (-1)");
    plat::TStringList u;
    ExpectListError([&] { u.Insert(1, "x"); }, "List index out of bounds (1)");
}

TEST(StringList, ObjectsTravelWithTheirStrings)
{
    plat::TObject one, two, three;
    plat::TStringList l;
    l.AddObject("two", &two);
    l.AddObject("three", &three);
    l.AddObject("one", &one);
    l.SetSorted(true);  // one three two
    EXPECT_EQ(l.Objects(0), &one);
    EXPECT_EQ(l.Objects(2), &two);
    EXPECT_EQ(l.IndexOfObject(&three), 1);
    l.SetObjects(1, nullptr);
    EXPECT_EQ(l.IndexOfObject(&three), -1);
    l.Exchange(0, 2);
    EXPECT_EQ(l.Strings(0), "two");
    EXPECT_EQ(l.Objects(0), &two);
}

TEST(StringList, NameValuePairs)
{
    for (bool sorted : {false, true}) {
        SCOPED_TRACE(sorted);
        plat::TStringList l;
        l.SetSorted(sorted);
        for (const char* s : {"Width=640", "height=480", "novalue", "Title=a=b", "empty="}) l.Add(s);
        struct Case { const char* name; const char* value; } cases[] = {
            {"width", "640"}, {"HEIGHT", "480"}, {"title", "a=b"}, {"novalue", ""}, {"empty", ""}, {"missing", ""},
        };
        for (const auto& c : cases) EXPECT_EQ(l.Values(c.name), c.value) << c.name;
        EXPECT_EQ(l.IndexOfName("novalue"), -1);
        const int t = l.IndexOfName("TITLE");
        ASSERT_GE(t, 0);
        EXPECT_EQ(l.Names(t), "Title");
        EXPECT_EQ(l.ValueFromIndex(t), "a=b");
        EXPECT_EQ(l.Names(l.IndexOf("novalue")), "");
        EXPECT_EQ(l.ValueFromIndex(l.IndexOf("novalue")), "");

        l.SetValues("width", "800");  // replaces, keeping one item
        EXPECT_EQ(l.Values("Width"), "800");
        EXPECT_EQ(l.Count(), 5);
        l.SetValues("aaa", "1");  // added
        EXPECT_EQ(l.Values("AAA"), "1");
        if (sorted) {
            EXPECT_EQ(l.Strings(0), "aaa=1");
        }
        l.SetValues("height", "");  // removed
        EXPECT_EQ(l.IndexOfName("height"), -1);
        EXPECT_EQ(l.Count(), 5);
        l.SetValues("Title", "zzz");
        EXPECT_EQ(l.Values("title"), "zzz");
        if (sorted) {
            for (int i = 1; i < l.Count(); ++i) EXPECT_LE(l.Compare(l.Strings(i - 1), l.Strings(i)), 0);
        }
    }
}

TEST(StringList, TextSplitsAtEveryLineBreak)
{
    struct Case { const char* text; std::vector<ByteString> lines; } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"one\ntwo\rthree\r\nfour", {"one", "two", "three", "four"}},
        {"\r\n", {""}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\r", {"a", ""}},  // LF then a lone CR: two breaks
    };
    for (const auto& c : cases) {
        plat::TStringList l;
        l.Add("stale");
        l.SetText(c.text);
        EXPECT_EQ(Items(l), c.lines) << c.text;
    }
    plat::TStringList l;
    l.SetText("x\ny");
    EXPECT_EQ(l.Text(), "x\r\ny\r\n");
    EXPECT_EQ(plat::TStringList().Text(), "");
}

TEST(StringList, CommaTextQuotesWhereNeeded)
{
    struct Case { std::vector<ByteString> items; const char* text; } cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"a", "b"}, "a,b"},
        {{"a b", "c,d", "say \"hi\"", "", "tab\tx"}, "\"a b\",\"c,d\",\"say \"\"hi\"\"\",,\"tab\tx\""},
    };
    for (const auto& c : cases) {
        plat::TStringList l;
        for (const auto& s : c.items) l.Add(s);
        EXPECT_EQ(l.CommaText(), c.text);
    }
}

}  // namespace
