// The tree and its cursor: moves, reads, building, releasing.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "os/os.h"
#include "tests/xml/xml_test_util.h"
#include "xml/xml_doc.h"

namespace {

size_t L(const char16_t *s) { return std::char_traits<char16_t>::length(s); }

int32_t Attr(XmlDoc *doc, const char16_t *name, const char16_t *value) {
    return Xml_SetAttr(doc, name, L(name), value, L(value));
}

// Builds a{k=v}(b c{y=1;z=2}) through the tree-building operations, the way
// the parser does, leaving the cursor on the root.
XmlDoc *BuildWalkExample() {
    XmlDoc *doc = Xml_Create();
    Xml_SetName(doc, u"a", 1);
    Attr(doc, u"k", u"v");
    Xml_AddChild(doc, u"b", 1);
    Xml_AddChild(doc, u"c", 1);
    Xml_GotoFirstChild(doc);
    Xml_GotoLastSibling(doc);
    Attr(doc, u"y", u"1");
    Attr(doc, u"z", u"2");
    Xml_GotoRoot(doc);
    return doc;
}

TEST(XmlDoc, FreshDocument) {
    XmlDoc *doc = Xml_Create();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->current, doc->root);
    EXPECT_EQ(Xml_GetName(doc), nullptr);
    EXPECT_EQ(Xml_GetAttrCount(doc), -1);
    EXPECT_EQ(Xml_GotoFirstChild(doc), 1);
    EXPECT_EQ(doc->status, XML_ERR_NO_NODE);
    EXPECT_EQ(Xml_GotoParent(doc), 0);
    EXPECT_EQ(doc->status, 0);
    EXPECT_EQ(doc->current, doc->root);
    EXPECT_EQ(Xml_GetAttrName(doc, 0), nullptr);
    EXPECT_EQ(doc->status, XML_ERR_ARG);
    EXPECT_EQ(Xml_Free(doc), 0);
    EXPECT_EQ(Xml_Free(nullptr), 1);
}

TEST(XmlDoc, NoDocument) {
    EXPECT_EQ(Xml_GotoRoot(nullptr), 1);
    EXPECT_EQ(Xml_GotoFirstChild(nullptr), 1);
    EXPECT_EQ(Xml_GotoNextSibling(nullptr), 1);
    EXPECT_EQ(Xml_GotoParent(nullptr), 1);
    EXPECT_EQ(Xml_GotoLastSibling(nullptr), 1);
    EXPECT_EQ(Xml_GetName(nullptr), nullptr);
    EXPECT_EQ(Xml_GetAttrCount(nullptr), -1);
    EXPECT_EQ(Xml_GetAttrName(nullptr, 0), nullptr);
    EXPECT_EQ(Xml_GetAttrValue(nullptr, 0), nullptr);
    EXPECT_EQ(Xml_SetName(nullptr, u"a", 1), 1);
    EXPECT_EQ(Xml_AddChild(nullptr, u"a", 1), 1);
    EXPECT_EQ(Xml_SetText(nullptr, u"a", 1), 1);
    EXPECT_EQ(Attr(nullptr, u"a", u"b"), 1);
    EXPECT_EQ(Xml_RemoveNode(nullptr), 1);
}

TEST(XmlDoc, CursorWalk) {
    XmlDoc *doc = BuildWalkExample();
    ASSERT_EQ(Xml_GotoRoot(doc), 0);
    EXPECT_EQ(std::u16string(Xml_GetName(doc)), u"a");
    EXPECT_EQ(Xml_GetAttrCount(doc), 1);
    ASSERT_EQ(Xml_GotoFirstChild(doc), 0);
    EXPECT_EQ(std::u16string(Xml_GetName(doc)), u"b");
    EXPECT_EQ(Xml_GetAttrCount(doc), -1);
    ASSERT_EQ(Xml_GotoNextSibling(doc), 0);
    EXPECT_EQ(std::u16string(Xml_GetName(doc)), u"c");
    EXPECT_EQ(Xml_GetAttrCount(doc), 2);
    EXPECT_EQ(std::u16string(Xml_GetAttrName(doc, 1)), u"z");
    EXPECT_EQ(std::u16string(Xml_GetAttrValue(doc, 1)), u"2");
    XmlNode *c = doc->current;
    EXPECT_EQ(Xml_GotoNextSibling(doc), 1);
    EXPECT_EQ(doc->status, XML_ERR_NO_NODE);
    EXPECT_EQ(doc->current, c);
    for (int32_t bad : {2, -1, 1000}) {
        EXPECT_EQ(Xml_GetAttrName(doc, bad), nullptr);
        EXPECT_EQ(doc->status, XML_ERR_ARG);
        EXPECT_EQ(Xml_GetAttrValue(doc, bad), nullptr);
        EXPECT_EQ(doc->status, XML_ERR_ARG);
    }
    EXPECT_EQ(Xml_GotoParent(doc), 0);
    EXPECT_EQ(std::u16string(Xml_GetName(doc)), u"a");
    EXPECT_EQ(Xml_GotoParent(doc), 0);
    EXPECT_EQ(std::u16string(Xml_GetName(doc)), u"a");
    // The links both ways and the tails agree.
    XmlNode *b = doc->root->firstChild;
    EXPECT_EQ(b->nextSibling, c);
    EXPECT_EQ(c->prevSibling, b);
    EXPECT_EQ(doc->root->lastChild, c);
    EXPECT_EQ(c->parent, doc->root);
    EXPECT_EQ(Xml_Free(doc), 0);
}

TEST(XmlDoc, SetAttrRules) {
    XmlDoc *doc = Xml_Create();
    Xml_SetName(doc, u"e", 1);
    // Empty or missing parts are refused and make no list.
    EXPECT_EQ(Attr(doc, u"x", u""), 1);
    EXPECT_EQ(doc->status, XML_ERR_ARG);
    EXPECT_EQ(Xml_SetAttr(doc, nullptr, 1, u"v", 1), 1);
    EXPECT_EQ(Xml_SetAttr(doc, u"x", 0, u"v", 1), 1);
    EXPECT_EQ(Xml_SetAttr(doc, u"x", 1, nullptr, 1), 1);
    EXPECT_EQ(Xml_GetAttrCount(doc), -1);
    // The same name replaces the value in place; case matters; order stays.
    EXPECT_EQ(Attr(doc, u"x", u"1"), 0);
    EXPECT_EQ(Attr(doc, u"y", u"2"), 0);
    EXPECT_EQ(Attr(doc, u"x", u"3"), 0);
    EXPECT_EQ(Attr(doc, u"X", u"4"), 0);
    EXPECT_EQ(Xml_SetAttr(doc, u"xy", 1, u"55", 1), 0);  // by count: "x" = "5"
    EXPECT_EQ(Narrow(Dump(doc)), "e{x=5;y=2;X=4;}");
    // Copies are by count, and a NUL among the units ends the copy.
    EXPECT_EQ(Xml_SetAttr(doc, u"zzz", 1, u"a\0b", 3), 0);
    EXPECT_EQ(std::u16string(Xml_GetAttrValue(doc, 3)), u"a");
    // A count that runs past the name's NUL, at the end of its block: as with
    // wcsncpy nothing after the NUL is read, and the name is the same as "q".
    auto *shortName = static_cast<char16_t *>(OsAlloc(2 * sizeof(char16_t)));
    shortName[0] = u'q';
    EXPECT_EQ(Xml_SetAttr(doc, shortName, 8, u"6", 1), 0);
    EXPECT_EQ(Attr(doc, u"q", u"7"), 0);
    OsFree(shortName);
    EXPECT_EQ(Narrow(Dump(doc)), "e{x=5;y=2;X=4;z=a;q=7;}");
    Xml_Free(doc);
}

// Many names, so that their hashes share buckets: each name set again
// replaces its own value, a new one is appended, and indexes read in any
// order give the attribute at that place.
TEST(XmlDoc, ManyAttributesByNameAndIndex) {
    XmlDoc *doc = Xml_Create();
    Xml_SetName(doc, u"e", 1);
    const int n = 300;
    auto name = [](int i) {
        const char16_t units[] = {u'a', static_cast<char16_t>(u'A' + i % 26),
                                  static_cast<char16_t>(u'0' + i / 26), 0};
        return std::u16string(units);
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < n; ++i) {
            std::u16string value(1, static_cast<char16_t>(u'0' + pass));
            ASSERT_EQ(Attr(doc, name(i).c_str(), value.c_str()), 0);
        }
        EXPECT_EQ(Xml_GetAttrCount(doc), n);
    }
    for (int i : {7, 3, 299, 0, 150, 150, 151, 2, 298}) {
        EXPECT_EQ(std::u16string(Xml_GetAttrName(doc, i)), name(i)) << i;
        EXPECT_EQ(std::u16string(Xml_GetAttrValue(doc, i)), u"1") << i;
    }
    EXPECT_EQ(Xml_GetAttrName(doc, n), nullptr);
    EXPECT_EQ(std::u16string(Xml_GetAttrName(doc, 5)), name(5));
    Xml_Free(doc);
}

std::u16string Numbered(const char16_t *prefix, int i) {
    std::u16string s = prefix;
    for (char c : std::to_string(i)) s += static_cast<char16_t>(c);
    return s;
}

// Around the counts at which the name index is made and grown, the duplicate
// check answers as the chain walk does: a name set again replaces its own
// value in place, and only a new name is appended.
TEST(XmlDoc, DuplicateNamesAroundTheIndexSizes) {
    for (int n : {1, 2, 31, 32, 33, 63, 64, 65, 127, 128, 129, 1000}) {
        SCOPED_TRACE(n);
        XmlDoc *doc = Xml_Create();
        Xml_SetName(doc, u"e", 1);
        for (int i = 0; i < n; ++i) ASSERT_EQ(Attr(doc, Numbered(u"n", i).c_str(), u"first"), 0);
        for (int i = n - 1; i >= 0; --i) ASSERT_EQ(Attr(doc, Numbered(u"n", i).c_str(), Numbered(u"v", i).c_str()), 0);
        ASSERT_EQ(Attr(doc, u"N0", u"new"), 0);  // case matters
        ASSERT_EQ(Xml_GetAttrCount(doc), n + 1);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(std::u16string(Xml_GetAttrName(doc, i)), Numbered(u"n", i));
            ASSERT_EQ(std::u16string(Xml_GetAttrValue(doc, i)), Numbered(u"v", i));
        }
        EXPECT_EQ(std::u16string(Xml_GetAttrValue(doc, n)), u"new");
        Xml_Free(doc);
    }
}

// Memory short at any point of a long list, the index included: what was
// stored keeps unique names, so setting every name once more afterwards
// gives exactly one attribute per name, each with the new value.
TEST(XmlDoc, MemoryShortWhileIndexingKeepsNamesUnique) {
    const int n = 300;
    for (uint32_t fail = 1; fail <= 24; ++fail) {
        SCOPED_TRACE(fail);
        int64_t live = OsTestLiveBlocks();
        XmlDoc *doc = Xml_Create();
        Xml_SetName(doc, u"e", 1);
        OsTestFailAlloc(fail);
        for (int i = 0; i < n; ++i) Attr(doc, Numbered(u"n", i).c_str(), u"0");
        OsTestFailAlloc(0);
        for (int i = 0; i < n; ++i) ASSERT_EQ(Attr(doc, Numbered(u"n", i).c_str(), u"1"), 0);
        ASSERT_EQ(Xml_GetAttrCount(doc), n);
        std::set<std::u16string> names;
        for (int i = 0; i < n; ++i) {
            names.insert(Xml_GetAttrName(doc, i));
            EXPECT_EQ(std::u16string(Xml_GetAttrValue(doc, i)), u"1");
        }
        EXPECT_EQ(names.size(), static_cast<size_t>(n));
        Xml_Free(doc);
        EXPECT_EQ(OsTestLiveBlocks(), live);
    }
}

TEST(XmlDoc, SetNameAndText) {
    XmlDoc *doc = Xml_Create();
    doc->status = 5;
    EXPECT_EQ(Xml_SetName(doc, u"abc", 0), 1);
    EXPECT_EQ(Xml_SetName(doc, nullptr, 3), 1);
    EXPECT_EQ(doc->status, 0);
    EXPECT_EQ(Xml_SetName(doc, u"abc", 2), 0);
    EXPECT_EQ(Xml_SetName(doc, u"xyz", 3), 0);
    EXPECT_EQ(std::u16string(Xml_GetName(doc)), u"xyz");
    EXPECT_EQ(Xml_SetText(doc, u"hello", 4), 0);
    EXPECT_EQ(std::u16string(doc->current->text), u"hell");
    EXPECT_EQ(Xml_SetText(doc, u"hello", 0), 0);
    EXPECT_EQ(doc->current->text, nullptr);
    EXPECT_EQ(Xml_AddChild(doc, u"", 0), 1);
    EXPECT_EQ(doc->status, XML_ERR_ARG);
    Xml_Free(doc);
}

// The tree's records and strings are carved from shared blocks, so a carve
// allocates only when its block is full. Filling the current block first
// makes the next carve need a new one; a string too long to share a block
// always gets its own. Each armed failure must be the allocation it names.
void FillBlock(XmlDoc *doc) { doc->arena.cur = doc->arena.end; }

const std::u16string kLong(2000, u'x');

// Arms the n-th allocation from now to fail and answers the allocation count.
uint64_t FailAt(XmlDoc *doc, uint32_t n) {
    FillBlock(doc);
    OsTestFailAlloc(n);
    return OsTestAllocCount();
}

TEST(XmlDoc, MemoryShortBuilding) {
    int64_t live = OsTestLiveBlocks();
    OsTestFailAlloc(1);
    EXPECT_EQ(Xml_Create(), nullptr);
    OsTestFailAlloc(2);
    EXPECT_EQ(Xml_Create(), nullptr);
    EXPECT_EQ(OsTestLiveBlocks(), live);

    XmlDoc *doc = Xml_Create();
    Xml_SetName(doc, u"old", 3);
    uint64_t at = FailAt(doc, 1);
    EXPECT_EQ(Xml_SetName(doc, u"new", 3), 1);
    EXPECT_EQ(OsTestAllocCount(), at + 1);
    EXPECT_EQ(doc->status, 0);
    EXPECT_EQ(std::u16string(Xml_GetName(doc)), u"old");

    at = FailAt(doc, 1);  // the node
    EXPECT_EQ(Xml_AddChild(doc, u"c", 1), 1);
    EXPECT_EQ(OsTestAllocCount(), at + 1);
    EXPECT_EQ(doc->status, XML_ERR_NOMEM);
    at = FailAt(doc, 2);  // its name
    EXPECT_EQ(Xml_AddChild(doc, kLong.data(), kLong.size()), 1);
    EXPECT_EQ(OsTestAllocCount(), at + 2);
    EXPECT_EQ(doc->status, XML_ERR_ARG);
    EXPECT_EQ(doc->root->firstChild, nullptr);

    for (uint32_t n = 1; n <= 2; ++n) {  // the list, the attribute
        at = FailAt(doc, n);
        EXPECT_EQ(Attr(doc, u"a", kLong.c_str()), 1) << n;
        EXPECT_EQ(OsTestAllocCount(), at + n);
        EXPECT_EQ(doc->status, XML_ERR_ARG);
        EXPECT_EQ(Xml_GetAttrCount(doc), -1) << n;
    }
    ASSERT_EQ(Attr(doc, u"a", u"1"), 0);
    at = FailAt(doc, 1);
    EXPECT_EQ(Attr(doc, u"a", u"2"), 1);
    EXPECT_EQ(OsTestAllocCount(), at + 1);
    EXPECT_EQ(std::u16string(Xml_GetAttrValue(doc, 0)), u"1");

    at = FailAt(doc, 1);
    EXPECT_EQ(Xml_SetText(doc, u"t", 1), 0);
    EXPECT_EQ(OsTestAllocCount(), at + 1);
    EXPECT_EQ(doc->current->text, nullptr);
    OsTestFailAlloc(0);
    Xml_Free(doc);
    EXPECT_EQ(OsTestLiveBlocks(), live);
}

TEST(XmlDoc, RemoveNodeKeepsSiblings) {
    XmlDoc *doc = Xml_Create();
    Xml_SetName(doc, u"r", 1);
    for (const char16_t *n : {u"a", u"b", u"c"}) Xml_AddChild(doc, n, 1);
    Xml_GotoFirstChild(doc);
    Xml_GotoNextSibling(doc);  // b
    Xml_AddChild(doc, u"x", 1);
    EXPECT_EQ(Xml_RemoveNode(doc), 0);
    EXPECT_EQ(doc->current, doc->root);
    EXPECT_EQ(Narrow(Dump(doc)), "r(a c)");
    Xml_GotoFirstChild(doc);
    Xml_GotoLastSibling(doc);  // c, the tail
    EXPECT_EQ(Xml_RemoveNode(doc), 0);
    Xml_AddChild(doc, u"d", 1);  // appends after the new tail
    EXPECT_EQ(Narrow(Dump(doc)), "r(a d)");
    EXPECT_EQ(doc->root->lastChild->prevSibling, doc->root->firstChild);
    Xml_Free(doc);
}

// Long chains and deep trees are released without recursion.
TEST(XmlDoc, FreeLargeTreesWithoutRecursion) {
    int64_t live = OsTestLiveBlocks();
    XmlDoc *doc = Xml_Create();
    Xml_SetName(doc, u"r", 1);
    for (int i = 0; i < 200000; ++i) Xml_AddChild(doc, u"s", 1);
    Xml_GotoFirstChild(doc);
    for (int i = 0; i < 200000; ++i) {  // and a deep path below the first one
        ASSERT_EQ(Xml_AddChild(doc, u"d", 1), 0);
        ASSERT_EQ(Attr(doc, u"k", u"v"), 0);
        Xml_GotoFirstChild(doc);
    }
    EXPECT_EQ(Xml_Free(doc), 0);
    EXPECT_EQ(OsTestLiveBlocks(), live);
}

}  // namespace
