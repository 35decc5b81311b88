// Loading files: results and codes of the file side, decoding, fixtures.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "os/os.h"
#include "tests/xml/blocking_file.h"
#include "tests/xml/xml_test_util.h"
#include "xml/xml_parse.h"
#include "xml/xml_utf8.h"

namespace {

std::u16string Widen(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// A scratch file beside the test binary.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string &bytes, const char *name = "xml_load_tmp.xml") : path(name) {
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~TempFile() { std::remove(path.c_str()); }
};

struct Loaded {
    int32_t result;
    int32_t status;
    std::u16string tree;
};

Loaded Load(const std::string &path) {
    int64_t live = OsTestLiveBlocks();
    XmlDoc *doc = Xml_Create();
    std::u16string wide = Widen(path);
    Loaded l;
    l.result = Xml_LoadFile(doc, wide.c_str());
    l.status = doc->status;
    l.tree = Dump(doc);
    Xml_Free(doc);
    EXPECT_EQ(OsTestLiveBlocks(), live);
    return l;
}

Loaded LoadBytes(const std::string &bytes) {
    TempFile f(bytes);
    return Load(f.path);
}

TEST(XmlLoad, FileCases) {
    struct Case {
        std::string bytes;
        int32_t result, status;
        const char16_t *tree;
    } cases[] = {
        {"", 1, 0, u"?"},
        {" \r\n\t ", 0, 0, u"?"},
        {"\xEF\xBB\xBF<a/>", 0, 0, u"?"},  // byte-order mark: an empty document
        {std::string("<a/>\0<b/>", 9), 0, 0, u"a"},  // a zero byte ends the text
        {std::string("\0<a/>", 5), 1, XML_ERR_EMPTY, u"?"},
        {"<a x='1'><b/></a>", 0, 0, u"a{x=1;}(b)"},
        {"<a><b>", 1, XML_ERR_CONTENT, u"a(b)"},
        // UTF-8 is decoded whatever the declaration says.
        {"<?xml version='1.0' encoding='GBK'?><a v='\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80'/>", 0, 0,
         u"a{v=\u00E9\u4E2D\U0001F600;}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        Loaded l = LoadBytes(c.bytes);
        EXPECT_EQ(l.result, c.result);
        EXPECT_EQ(l.status, c.status);
        EXPECT_EQ(l.tree, c.tree);
    }
}

TEST(XmlLoad, OpenFailures) {
    EXPECT_EQ(Xml_LoadFile(nullptr, u"x"), 1);
    XmlDoc *doc = Xml_Create();
    doc->status = 42;
    EXPECT_EQ(Xml_LoadFile(doc, nullptr), 1);
    EXPECT_EQ(doc->status, 42);
    Xml_Free(doc);

    Loaded missing = Load("no_such_dir/no_such_file.xml");
    EXPECT_EQ(missing.result, 1);
    EXPECT_EQ(missing.status, XML_ERR_OPEN);

    // 259 bytes fit; 260 do not, and the path is not cut short to fit.
    TempFile f("<a/>", "xml_len.xml");
    std::string dots;
    for (int i = 0; i < 124; ++i) dots += "./";
    ASSERT_EQ((dots + f.path).size(), 259u);
    EXPECT_EQ(Load(dots + f.path).result, 0);
    Loaded tooLong = Load(dots + f.path + "x");
    EXPECT_EQ(tooLong.result, 1);
    EXPECT_EQ(tooLong.status, XML_ERR_OPEN);
}

// Only a regular file is loaded. A FIFO (a named pipe on Windows) or a device
// is refused as a file that cannot be opened, at once, instead of holding the
// load in fopen or in the read until a writer comes. The limit only keeps a
// regression from hanging the run.
TEST(XmlLoad, OnlyRegularFilesOpen) {
    const std::string fifoPath = blocking::PlaceFor("xml_load_fifo");
    blocking::Fifo fifo(fifoPath);
    ASSERT_TRUE(fifo.Made());
#if defined(_WIN32)
    std::vector<std::string> paths = {"NUL", "CON", ".", fifoPath};
#else
    std::vector<std::string> paths = {"/dev/null", ".", fifoPath};
#endif
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        Loaded l{};
        EXPECT_TRUE(blocking::ReturnsWithin(
            std::chrono::seconds(10), [&] { l = Load(path); }, [&] { fifo.Release(); }));
        EXPECT_EQ(l.result, 1);
        EXPECT_EQ(l.status, XML_ERR_OPEN);
    }
}

// The piece read at a time and the wide block of a small file; a large
// file's block of large pages (which also holds the first room of the tree)
// falls back to a wide block of the text alone, as a small file takes.
TEST(XmlLoad, MemoryShortFileBlocks) {
    const std::string large = "<a v='" + std::string(400000, 'x') + "'/>";
    struct Case {
        std::string bytes;
        uint32_t failing;
        bool loads;
    } cases[] = {{"<a/>", 1, false}, {"<a/>", 2, false}, {large, 1, false}, {large, 2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes, allocation " << c.failing);
        TempFile f(c.bytes);
        std::u16string wide = Widen(f.path);
        int64_t live = OsTestLiveBlocks();
        XmlDoc *doc = Xml_Create();
        OsTestFailAlloc(c.failing);
        EXPECT_EQ(Xml_LoadFile(doc, wide.c_str()), c.loads ? 0 : 1);
        OsTestFailAlloc(0);
        if (c.loads) {
            EXPECT_EQ(doc->textBlockBytes, 0u);
            EXPECT_EQ(Xml_GetAttrCount(doc), 1);
            EXPECT_EQ(std::u16string(Xml_GetAttrValue(doc, 0)).size(), 400000u);
        } else {
            EXPECT_EQ(doc->status, XML_ERR_NOMEM);
            EXPECT_EQ(doc->textBuffer, nullptr);
        }
        Xml_Free(doc);
        EXPECT_EQ(OsTestLiveBlocks(), live);
    }
}

// A large file whose tree outgrows the room its text block holds for it
// (where there is such a block): the tree goes on in blocks of its own, and
// everything comes back.
TEST(XmlLoad, LargeTreeBeyondItsTextBlock) {
    std::string bytes = "<a>";
    for (int i = 0; i < 100000; ++i) bytes += "<b/>";
    bytes += "</a>";
    TempFile f(bytes);
    std::u16string wide = Widen(f.path);
    int64_t live = OsTestLiveBlocks();
    XmlDoc *doc = Xml_Create();
    ASSERT_EQ(Xml_LoadFile(doc, wide.c_str()), 0);
#if defined(__linux__)
    EXPECT_NE(doc->textBlockBytes, 0u);  // Linux gives blocks of large pages
#endif
    int children = 0;
    for (XmlNode *c = doc->root->firstChild; c; c = c->nextSibling) children += c->name[0] == u'b' && !c->name[1];
    EXPECT_EQ(children, 100000);
    Xml_Free(doc);
    EXPECT_EQ(OsTestLiveBlocks(), live);
}

// A file is read and decoded in pieces: sequences that straddle a piece's
// end, whole or malformed, decode exactly as the whole text would at once,
// and a zero byte after the first piece still ends the text.
TEST(XmlLoad, LargeFilesDecodeAsOne) {
    const char *units[] = {"\xF0\x9F\x98\x80", "\xE4\xB8\xAD", "\xC3\xA9", "\xF0\x9F\x98",
                           "\xE1\x80", "\x80", "\xF5"};
    for (const char *unit : units) {
        for (size_t pad = 0; pad < 4; ++pad) {
            SCOPED_TRACE(testing::Message() << "unit " << Narrow(Widen(unit)) << " pad " << pad);
            std::string body(pad, 'p');
            while (body.size() < 200000) body += std::string(unit) + "a";
            std::string bytes = "<a v='" + body + "'/>";
            std::u16string whole(Xml_Utf8ToUtf16(body.c_str(), nullptr, 0), u'\0');
            Xml_Utf8ToUtf16(body.c_str(), whole.data(), whole.size());
            whole.pop_back();
            Loaded l = LoadBytes(bytes + std::string("\0<b/>", 5) + bytes);
            ASSERT_EQ(l.result, 0);
            ASSERT_TRUE(l.tree == u"a{v=" + whole + u";}");
        }
    }
}

// The cursor walk over a fixture laid out like the walk example.
TEST(XmlLoad, WalkFixture) {
    XmlDoc *doc = Xml_Create();
    std::u16string path = Widen(std::string(HMICAN_XML_DATA) + "/walk.xml");
    ASSERT_EQ(Xml_LoadFile(doc, path.c_str()), 0);
    EXPECT_EQ(doc->current, doc->root);
    EXPECT_EQ(Narrow(Dump(doc)), "a{id=1;}(b c{y=2;z=3;})");
    Xml_GotoRoot(doc);
    Xml_GotoFirstChild(doc);
    Xml_GotoNextSibling(doc);
    EXPECT_EQ(std::u16string(Xml_GetAttrName(doc, 1)), u"z");
    Xml_Free(doc);
    std::setlocale(LC_ALL, "C");
}

// A protocol-shaped file: every frame definition and its part come through.
TEST(XmlLoad, ProtocolFixture) {
    XmlDoc *doc = Xml_Create();
    std::u16string path = Widen(std::string(HMICAN_XML_DATA) + "/UserProtoInfo.xml");
    ASSERT_EQ(Xml_LoadFile(doc, path.c_str()), 0);
    EXPECT_EQ(std::u16string(doc->encoding), u"UTF-8");
    Xml_GotoRoot(doc);
    for (const char16_t *level : {u"CANOpen", u"Frame", u"OpenSet"}) {
        ASSERT_EQ(Xml_GotoFirstChild(doc), 0);
        EXPECT_EQ(std::u16string(Xml_GetName(doc)), level);
    }
    ASSERT_EQ(Xml_GotoFirstChild(doc), 0);
    int opens = 0, parts = 0;
    do {
        if (std::u16string(Xml_GetName(doc)) != u"Open") continue;
        ++opens;
        EXPECT_GT(Xml_GetAttrCount(doc), 3);
        EXPECT_EQ(std::u16string(Xml_GetAttrName(doc, 0)), u"COBID");
        if (Xml_GotoFirstChild(doc) == 0) {
            do parts += std::u16string(Xml_GetName(doc)) == u"PartInfo";
            while (Xml_GotoNextSibling(doc) == 0);
            Xml_GotoParent(doc);
        }
    } while (Xml_GotoNextSibling(doc) == 0);
    EXPECT_EQ(opens, 3);
    EXPECT_EQ(parts, 3);
    Xml_Free(doc);
    std::setlocale(LC_ALL, "C");
}

}  // namespace
