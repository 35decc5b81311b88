// The check side's reader must build the tree the driver's reader builds
// and fail where it fails: otherwise every finding would point at the wrong
// element. Both read the same texts here: the fuzz corpus, the check's
// fixtures, the examples and a table of the lenient subset's corners.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/hmicheck/proto_source.h"
#include "tools/hmicheck/xml_reader.h"
#include "xml/xml_doc.h"
#include "xml/xml_parse.h"

using namespace hmicheck;
namespace fs = std::filesystem;

namespace {

// Writes the driver's tree depth first as one string, so two trees can be compared with a plain
// string comparison. Text content is not written: only names, attributes in list order and nesting
// count. `<a><b/></a>` becomes "<a><b></></>". A node without a name shows as "?".
std::string Tree(const XmlNode *n) {
    std::string s = "<" + (n->name ? ToUtf8(n->name) : std::string("?"));
    for (const XmlAttr *a = n->attrs ? n->attrs->first : nullptr; a; a = a->next)
        s += " " + ToUtf8(a->name) + "='" + ToUtf8(a->value) + "'";
    s += ">";
    for (const XmlNode *c = n->firstChild; c; c = c->nextSibling) s += Tree(c);
    return s + "</>";
}

// Must give exactly the same form as the overload for the driver's nodes. It walks `kept`, which
// holds indices into `attrs`, because `attrs` also lists attributes that the reader dropped and
// that have no counterpart in the driver's tree.
std::string Tree(const XmlElement *e) {
    std::string s = "<" + e->name;
    for (size_t k : e->kept) s += " " + e->attrs[k].name + "='" + e->attrs[k].value + "'";
    s += ">";
    for (const XmlElement *c : e->children) s += Tree(c);
    return s + "</>";
}

struct Reading {
    int32_t result;
    int32_t status;
    std::string tree;
};

// Takes the text by value because it appends to it and hands the parser a writable pointer. Status
// and tree are copied into the Reading before Xml_Free, as both are read through the document.
Reading ByDriver(std::u16string text) {
    XmlDoc *doc = Xml_Create();
    // Xml_ParseText gets no length, so the text has to carry its own terminator.
    text.push_back(0);
    Reading r{};
    r.result = Xml_ParseText(doc, text.data());
    r.status = doc->status;
    // The driver's document has a root node even when nothing was read. A root with neither name
    // nor child therefore counts as no tree, to match the null root on the tool's side.
    r.tree = doc->root->name || doc->root->firstChild ? Tree(doc->root) : "";
    Xml_Free(doc);
    return r;
}

Reading ByTool(const std::u16string &text) {
    XmlRead x = ReadProtocolXml(text);
    // The tool reports only a status, so the driver's result is rebuilt from it: 0 for status 0,
    // otherwise 1.
    return {x.status != 0 ? 1 : 0, x.status, x.root ? Tree(x.root) : ""};
}

void ExpectSame(const std::string &bytes, const std::string &what) {
    EncodingNote note;
    // Decoding happens once and both readers get the same UTF-16 text, so a difference comes from
    // the readers and not from the decoding.
    std::u16string text = DecodeAsDriver(bytes, note);
    Reading d = ByDriver(text), t = ByTool(text);
    EXPECT_EQ(t.result, d.result) << what;
    EXPECT_EQ(t.status, d.status) << what;
    EXPECT_EQ(t.tree, d.tree) << what;
}

std::string FileBytes(const fs::path &p) {
    // Binary mode keeps line ends and byte order marks as they are on disk.
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

TEST(Reader, AgreesWithTheDriverOnTheCornersOfItsSubset) {
    const char *const texts[] = {
        "<a x='1' y='2'z='3'/>", "<a x=''/>", "<a x=1/>", "<a x='1' x='2' y='3' x='4'/>",
        "<a x='&lt;&amp;&#x41;&#x9;&#X41;&#65;'/>", "<a>  hello  </a>", "<a> <b/> x </a>", "<a></A>",
        "<a></a >", "<a/ >", "<r><a>", "<r><a/> ", "<a/><b/>", "<?XML VERSION='1.0'?><a/>", "<?xml version?><a/>",
        "<!DOCTYPE a [<!ENTITY e 'x'>]><a/>", "<!-- open", "<a:b><x-1.y/><_z/></a:b>", "<1a><b/>", "\xEF\xBB\xBF<a/>",
        "x<a/>", "ab<a/>", "<a>\n<b>\n</a>", "<a b='1' c=\"2\"></a>", "<a\n  b = '1'\n/>", "<a><![CDATA[ x > y ]]></a>",
        "<a x='unclosed/>", "<a x", "<a x=", "<a x='1'", "<a", "< a/>", "<a><b></b><c/></a><d x='1'/>",
        "<a y='&#x22;'/>", "<a>text<b/>more</a>", "<a x='1'  \t/>", "<a x=\"1\"/><?xml version='2'?>",
        "<Root><CANOpen><Frame><OpenSet Name=\"\" Device=\"1\"></OpenSet></Frame></CANOpen></Root>",
        "<a>\xC3\xA9<\xC3\xA9l/></a>", "<a \xC3\xA9='1'/>", "\xFF\xFE<\x00",
    };
    // The table holds no expected outcomes: a text passes when both readers agree on it, whether
    // they accept or refuse it. The text itself serves as the failure label.
    for (const char *t : texts) ExpectSame(t, t);
}

TEST(Reader, AgreesWithTheDriverOnEveryFileWeHave) {
    int files = 0;
    for (const char *dir : {"fuzz/corpus", "tests/hmicheck/data", "examples/demo", "examples/canopen", "examples/canopen-sdo",
                            "examples/j1939", "examples/multiplex", "examples/rx-timeout", "tests/e2e/data/broken"}) {
        // Looks only at the folder itself, not below it. A folder that does not exist throws here
        // and fails the test.
        for (const auto &entry : fs::directory_iterator(fs::path(HMICAN_SOURCE_DIR) / dir)) {
            if (!entry.is_regular_file()) continue;
            ExpectSame(FileBytes(entry.path()), entry.path().string());
            ++files;
        }
    }
    // Without this floor, emptied folders would let the test pass with next to nothing compared.
    EXPECT_GT(files, 40);
}

// Deeper nesting than the driver allows fails with its own code, and the
// tool's reader, recursing as deep, stops there too.
TEST(Reader, StopsAtTheDriversDepth) {
    std::string deep;
    for (int i = 0; i < XML_MAX_DEPTH + 5; ++i) deep += "<e>";
    ExpectSame(deep, "deep nesting");
    // Agreement alone would also hold if both readers gave some other code, so the code itself is
    // checked here. The elements are never closed either, so it also shows that the depth is
    // reported rather than the missing end tags.
    XmlRead r = ReadProtocolXml(Utf16Of(deep));
    EXPECT_EQ(r.status, XML_ERR_TOO_DEEP);
}

TEST(Reader, KeepsPlacesQuotingAndDroppedValues) {
    XmlRead r = ReadProtocolXml(Utf16Of("<r>\n  <Open COBID=601\n        Data='' RespID=\"0581\"/>\n</r>"));
    ASSERT_NE(r.root, nullptr);
    ASSERT_EQ(r.root->children.size(), 1u);
    const XmlElement &open = *r.root->children[0];
    EXPECT_EQ(open.at.line, 2);
    EXPECT_EQ(open.at.column, 3);
    ASSERT_EQ(open.attrs.size(), 3u);
    EXPECT_FALSE(open.attrs[0].quoted);
    EXPECT_EQ(open.attrs[0].value, "601");
    EXPECT_EQ(open.attrs[1].at.line, 3);
    EXPECT_TRUE(open.attrs[1].quoted);
    // Three attributes were read but one is kept: COBID has no quotes and Data is empty. Hence
    // `kept[0]` is 2, the index of RespID in `attrs`.
    ASSERT_EQ(open.kept.size(), 1u);
    EXPECT_EQ(open.attrs[open.kept[0]].name, "RespID");
    // The unquoted value is recorded as malformed, with its place, yet the tree is still there.
    EXPECT_EQ(r.malformed.line, 2);
    EXPECT_NE(r.malformedWhy.find("'COBID' needs a quoted value"), std::string::npos) << r.malformedWhy;
}

TEST(Reader, ShortensLongTokens) {
    EXPECT_EQ(Shorten("abc", 5), "abc");
    // The count is what was cut off: 100 bytes less the 10 shown leaves 90.
    EXPECT_EQ(Shorten(std::string(100, 'x'), 10), "xxxxxxxxxx...(90 more bytes)");
    // Never inside a UTF-8 sequence.
    EXPECT_EQ(Shorten("abcd\xC3\xA9xyz", 5), "abcd...(5 more bytes)");
    // Each long run is cut by itself and the words and quotes around it stay: 100 - 10 = 90 and 70
    // - 10 = 60 bytes go.
    EXPECT_EQ(ShortenTokens("bad word '" + std::string(100, 'w') + "' in " + std::string(70, 'r') + " line", 10),
              "bad word 'wwwwwwwwww...(90 more bytes)' in rrrrrrrrrr...(60 more bytes) line");
    EXPECT_EQ(ShortenTokens("the driver's answer 'x'"), "the driver's answer 'x'");
    // An unquoted value of 10 MiB ends up in the reason, which must stay short all the same.
    XmlRead r = ReadProtocolXml(Utf16Of("<a x=" + std::string(10 << 20, 'v') + "/>"));
    EXPECT_LT(r.malformedWhy.size(), 200u);
}
