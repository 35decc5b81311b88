// Parsing wide text into the tree: results, status codes, quiet stops,
// references, attributes and the depth limit.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <string>
#include <vector>

#include "os/os.h"
#include "tests/xml/xml_test_util.h"
#include "xml/xml_parse.h"

namespace {

struct Parsed {
    int32_t result;
    int32_t status;
    std::u16string tree;
};

Parsed Parse(const std::u16string &text, XmlDoc **keep = nullptr) {
    XmlDoc *doc = Xml_Create();
    // The parser decodes in place: the text lives as long as the document.
    static std::u16string buffers[64];
    static int next = 0;
    std::u16string &buf = buffers[next++ % 64];
    buf = text;
    Parsed p;
    p.result = Xml_ParseText(doc, buf.data());
    p.status = doc->status;
    p.tree = Dump(doc);
    if (keep) *keep = doc;
    else Xml_Free(doc);
    return p;
}

struct Case {
    const char16_t *text;
    int32_t result;
    int32_t status;
    const char16_t *tree;  // "?" is the unnamed root
};

void RunTable(const Case *cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(Narrow(c.text));
        int64_t live = OsTestLiveBlocks();
        Parsed p = Parse(c.text);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(Narrow(p.tree), Narrow(c.tree));
        EXPECT_EQ(OsTestLiveBlocks(), live);
    }
}

TEST(XmlParse, StructureAndStatusCodes) {
    const Case cases[] = {
        {u"<a/>", 0, 0, u"a"},
        {u"  <a>\r\n\t<b/><c></c></a>  ", 0, 0, u"a(b c)"},
        {u"<a/><b/>", 0, 0, u"a(b)"},  // a later top-level element joins the root
        {u"<a:b/>", 0, 0, u"a:b"},
        {u"<x-1.y/>", 0, 0, u"x-1.y"},
        {u"<_z/>", 0, 0, u"_z"},
        {u"<r><1a/><b/></r>", 0, 0, u"r(b)"},  // no name start: other markup
        {u"<r>< b/></r>", 0, 0, u"r"},
        {u"ab", 1, XML_ERR_TAG, u"?"},          // top-level text before a name start
        {u"<a", 1, XML_ERR_END_NAME, u"a"},
        {u"<a ", 1, XML_ERR_END_TAG_OPEN, u"a"},
        {u"<a x='1'", 1, XML_ERR_TAG, u"a"},
        {u"<a x", 1, XML_ERR_TAG, u"a"},
        {u"<a =", 1, XML_ERR_TAG, u"a"},
        {u"<a x y='1'/>", 1, XML_ERR_TAG, u"a"},
        {u"<a x=", 1, XML_ERR_TAG, u"a"},
        {u"<a/ >", 1, XML_ERR_SLASH, u"a"},
        {u"<a></A>", 1, XML_ERR_END_TAG, u"a"},
        {u"<a></a >", 1, XML_ERR_END_TAG, u"a"},
        {u"<a>x</", 1, XML_ERR_END_TAG, u"a\"x\""},
        {u"<a>", 1, XML_ERR_CONTENT, u"a"},
        {u"<a>text", 1, XML_ERR_CONTENT, u"a\"text\""},
        {u"<r><a>", 1, XML_ERR_CONTENT, u"r(a)"},
        {u"<r><a></r>", 1, XML_ERR_CONTENT, u"r(a)"},  // the inner 20 becomes 21
        {u"<r><a x/></r>", 1, XML_ERR_CONTENT, u"r(a)"},
        {u"<r><!-- open", 1, XML_ERR_CONTENT, u"r"},
        {u"<r><b><a/> ", 1, XML_ERR_CONTENT, u"r(b(a))"},  // quiet only one level down
        {u"<?xml version?>", 1, XML_ERR_ATTR, u"?"},
        {u"<?xml version='1.0' encoding=", 1, XML_ERR_ATTR, u"?"},
    };
    RunTable(cases, std::size(cases));
}

TEST(XmlParse, QuietStops) {
    const Case cases[] = {
        {u" \t\r\n ", 0, 0, u"?"},
        {u"\uFEFF<a/>", 0, 0, u"?"},        // a byte-order mark is top-level junk
        {u"x<a/>", 0, 0, u"?"},
        {u"<!-- open <a/>", 0, 0, u"?"},    // an unclosed comment runs to the end
        {u"<?xml version='1.0'", 0, 0, u"?"},
        {u"<a> ", 0, 0, u"a"},
        {u"<r><a/> ", 0, 0, u"r(a)"},
        {u"<!DOCTYPE r [<!ELEMENT r ANY>]><r/>", 0, 0, u"?"},
        {u"<!DOCTYPE r><r/>", 0, 0, u"r"},
        {u"<?pi stuff?><r/>", 0, 0, u"r"},
        {u"<r><![CDATA[x>y]]></r>", 0, 0, u"r\"y]]>\""},  // ends at its first '>'
    };
    RunTable(cases, std::size(cases));
}

TEST(XmlParse, AttributesAndText) {
    const Case cases[] = {
        {u"<a x='1' y=\"2\"z='3'/>", 0, 0, u"a{x=1;y=2;z=3;}"},
        {u"<a x = '1' />", 0, 0, u"a{x=1;}"},
        {u"<a x=''/>", 0, 0, u"a"},
        {u"<a x=1/>", 0, 0, u"a"},
        {u"<a x=1 y='2'/>", 0, 0, u"a{y=2;}"},
        {u"<a x='1' x='2'/>", 0, 0, u"a{x=2;}"},
        {u"<a x='1' y='2' x='3'/>", 0, 0, u"a{x=3;y=2;}"},
        {u"<a X='1' x='2'/>", 0, 0, u"a{X=1;x=2;}"},
        {u"<a x='say \"hi\"' y=\"it's\"/>", 0, 0, u"a{x=say \"hi\";y=it's;}"},
        {u"<a x='1>2'/>", 0, 0, u"a{x=1>2;}"},
        {u"<a>  hello  </a>", 0, 0, u"a\"hello  \""},
        {u"<a> <b/> x </a>", 0, 0, u"a\"x \"(b)"},
        {u"<a>one<b/>two</a>", 0, 0, u"a\"two\"(b)"},
        {u"<a>x&#x0;y</a>", 0, 0, u"a\"x\""},  // a NUL ends the stored copy
    };
    RunTable(cases, std::size(cases));
}

TEST(XmlParse, ReferencesDecodeInPlace) {
    const Case cases[] = {
        {u"<a v='&lt;&amp;&#x41;&#x9;&#X41;&#65;'/>", 0, 0, u"a{v=<&A\t&#X41;&#65;;}"},
        {u"<a v='&gt;&quot;&apos;&nbsp;&amp'/>", 0, 0, u"a{v=>\"'&nbsp;&amp;}"},
        {u"<a>&lt;b&gt; &#x2F;</a>", 0, 0, u"a\"<b> /\""},
        {u"<a v='&#x414;'/>", 0, 0, u"a{v=&#x414;;}"},     // three digits stay literal
        {u"<a v='&#xg;'/>", 0, 0, u"a{v=\u0010;}"},        // 'g' - 87 = 16
        {u"<a v='&#x41'/>", 0, 0, u"a{v=&#x41;}"},
        {u"<a v='&#x'/>", 0, 0, u"a{v=&#x;}"},
        // A quote as the digit of a reference does not end the value.
        {u"<a v='&#x';'/>", 0, 0, u"a{v=\uFFF7;}"},
        {u"<a v='&#x", 1, XML_ERR_TAG, u"a"},
        {u"<a v='&#x4", 1, XML_ERR_TAG, u"a"},
        {u"<a v='&#x4;", 1, XML_ERR_TAG, u"a"},
        {u"<a>&", 1, XML_ERR_CONTENT, u"a\"&\""},
        {u"<a>&#x4", 1, XML_ERR_CONTENT, u"a\"&#x4\""},
        {u"<a>&am", 1, XML_ERR_CONTENT, u"a\"&am\""},
    };
    RunTable(cases, std::size(cases));
}

// After a complete parse the cursor is on the root; after a stop, on the
// innermost element that was still open.
TEST(XmlParse, CursorEndsOnInnermostOpenElement) {
    const struct {
        const char16_t *text;
        const char16_t *current;
    } cases[] = {
        {u"<r><a/></r>", u"r"},
        {u"<r><a/> ", u"r"},      // quiet stop: r stays open
        {u"<r><a>", u"a"},
        {u"<r><a><b x", u"b"},
        {u"<r><a></r>", u"a"},    // the end tag did not close a
        {u"<r/><s><t/>", u"s"},  // a later top-level element under the root
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        XmlDoc *doc = nullptr;
        Parse(c.text, &doc);
        ASSERT_NE(Xml_GetName(doc), nullptr);
        EXPECT_EQ(Narrow(Xml_GetName(doc)), Narrow(c.current));
        Xml_Free(doc);
    }
}

TEST(XmlParse, DeclarationValues) {
    XmlDoc *doc = nullptr;
    Parsed p = Parse(u"<?XML VERSION='1.0' Encoding=\"GBK\" standalone=yes ?>"
                     u"<a><?xml version='2.0'?></a>", &doc);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(Narrow(p.tree), "a");
    EXPECT_EQ(doc->declCompleted, 1);
    EXPECT_EQ(std::u16string(doc->version), u"1.0");  // only the first completed one
    EXPECT_EQ(std::u16string(doc->encoding), u"GBK");
    EXPECT_EQ(std::u16string(doc->standalone), u"");  // unquoted
    Xml_Free(doc);
}

TEST(XmlParse, MissingInput) {
    XmlDoc *doc = Xml_Create();
    char16_t empty[] = u"";
    doc->status = 77;
    EXPECT_EQ(Xml_ParseText(nullptr, empty), 1);
    EXPECT_EQ(Xml_ParseText(doc, nullptr), 1);
    EXPECT_EQ(doc->status, 77);
    EXPECT_EQ(Xml_ParseText(doc, empty), 1);
    EXPECT_EQ(doc->status, XML_ERR_EMPTY);
    EXPECT_EQ(Xml_ParseDocument(doc, empty), 1);
    EXPECT_EQ(doc->status, XML_ERR_ARG);
    Xml_Free(doc);
}

std::u16string Nested(int levels) {
    std::u16string s;
    for (int i = 0; i < levels; ++i) s += u"<e>";
    for (int i = 0; i < levels; ++i) s += u"</e>";
    return s;
}

TEST(XmlParse, DepthLimit) {
    XmlDoc *doc = nullptr;
    Parsed ok = Parse(Nested(XML_MAX_DEPTH), &doc);
    EXPECT_EQ(ok.result, 0);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(doc->current, doc->root);
    Xml_Free(doc);

    for (int levels : {XML_MAX_DEPTH + 1, 100000}) {
        int64_t live = OsTestLiveBlocks();
        Parsed deep = Parse(Nested(levels));
        EXPECT_EQ(deep.result, 1) << levels;
        EXPECT_EQ(deep.status, XML_ERR_TOO_DEEP) << levels;
        EXPECT_EQ(OsTestLiveBlocks(), live);
    }
    // Unclosed start tags nest just the same.
    std::u16string open;
    for (int i = 0; i < 5000; ++i) open += u"<e x='1'>";
    EXPECT_EQ(Parse(open).status, XML_ERR_TOO_DEEP);
}

TEST(XmlParse, NameCharactersFollowTheLocale) {
    // Under "C" a unit like U+4E2D starts a name but cannot continue one: a
    // first element's name cannot be stored, a quiet stop.
    std::setlocale(LC_ALL, "C");
    Parsed root = Parse(u"<\u4E2D\u6587/>");
    EXPECT_EQ(root.result, 0);
    EXPECT_EQ(Narrow(root.tree), "?");
    EXPECT_EQ(Parse(u"<r><\u4E2D/></r>").status, XML_ERR_CONTENT);
    Parsed after = Parse(u"<r\u4E2D/>");  // the name ends before it; no attribute name
    EXPECT_EQ(after.status, XML_ERR_TAG);
    EXPECT_EQ(Narrow(after.tree), "r");
    if (std::setlocale(LC_ALL, "C.UTF-8") || std::setlocale(LC_ALL, ".UTF-8")) {
        Parsed p = Parse(u"<\u00E9t\u00E9 \u4E2D='1'/>");
        EXPECT_EQ(p.result, 0);
        EXPECT_EQ(p.tree, u"\u00E9t\u00E9{\u4E2D=1;}");
    }
    std::setlocale(LC_ALL, "C");
}

// Every allocation of a parse fails in turn: the result is a failure with
// the memory or content code the failed step gives (never a silent success
// with lost data), and nothing leaks. The tree's pieces share arena blocks,
// so the block made with the document is filled first and the names and
// texts that are meant to fail are long enough to need blocks of their own;
// otherwise the parse would allocate nothing and no failure would be armed.
// One element with 10^5 distinct attribute names, one of them repeated at
// the end: the duplicate check stays linear in the count. The time bound only
// guards against a check that walks all names for each new one (12 s, and
// 80 s under the address sanitizer); a linear load takes well under a second.
TEST(XmlParse, ManyDistinctAttributeNamesLoadInLinearTime) {
    const int n = 100000;
    std::u16string text = ManyAttributesText(n, u" a77='2'");
    XmlDoc *doc = Xml_Create();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Xml_ParseText(doc, text.data()), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0);
    ASSERT_EQ(Xml_GetAttrCount(doc), n);
    EXPECT_EQ(std::u16string(Xml_GetAttrName(doc, 77)), u"a77");
    EXPECT_EQ(std::u16string(Xml_GetAttrValue(doc, 77)), u"2");
    EXPECT_EQ(std::u16string(Xml_GetAttrName(doc, n - 1)), u"a99999");
    Xml_Free(doc);
}

TEST(XmlParse, MemoryShortParsesFailAndLeakNothing) {
    const std::u16string L(600, u'r'), C(600, u'c'), T(600, u't');
    struct MemCase {
        std::u16string text;
        std::vector<int32_t> statuses;  // for the 1st, 2nd, ... allocation failing
        std::u16string full;
    } cases[] = {
        // root name; attribute list; text (beneath content: 21)
        {u"<" + L + u" a='1' b='2'><c x='3'>" + T + u"</c><d/></" + L + u">",
         {XML_ERR_NOMEM, XML_ERR_NOMEM, XML_ERR_CONTENT},
         L + u"{a=1;b=2;}(c{x=3;}\"" + T + u"\" d)"},
        // root name; a child's name copy (1 beneath content: 21)
        {u"<s><" + C + u"/><d/></s>", {XML_ERR_NOMEM, XML_ERR_CONTENT}, u"s(" + C + u" d)"},
        // root name; a child node
        {u"<" + L + u"><c/></" + L + u">", {XML_ERR_NOMEM, XML_ERR_CONTENT}, L + u"(c)"},
    };
    for (const MemCase &c : cases) {
        for (uint32_t n = 1; n <= c.statuses.size() + 1; ++n) {
            SCOPED_TRACE(testing::Message() << Narrow(c.text.substr(0, 12)) << " n=" << n);
            int64_t live = OsTestLiveBlocks();
            XmlDoc *doc = Xml_Create();
            ASSERT_NE(doc, nullptr);
            doc->arena.cur = doc->arena.end;
            std::u16string buf = c.text;
            OsTestFailAlloc(n);
            int32_t result = Xml_ParseText(doc, buf.data());
            OsTestFailAlloc(0);
            if (n <= c.statuses.size()) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(doc->status, c.statuses[n - 1]);
            } else {
                EXPECT_EQ(result, 0);
                EXPECT_TRUE(Dump(doc) == c.full);
            }
            Xml_Free(doc);
            EXPECT_EQ(OsTestLiveBlocks(), live);
        }
    }
}

}  // namespace
