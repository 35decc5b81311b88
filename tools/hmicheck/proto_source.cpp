#include "tools/hmicheck/proto_source.h"

#include <cstring>
#include <vector>

#include "protocol/loader.h"
#include "protocol/tag_dict.h"
#include "tools/hmicheck/file_input.h"
#include "xml/xml_doc.h"
#include "xml/xml_parse.h"
#include "xml/xml_utf8.h"

namespace hmicheck {

namespace {

// The byte-order marks of the encodings the driver does not read.
struct Mark {
    const char *bytes;
    size_t n;
    const char *refusal;
};
const Mark kMarks[] = {
    {"\xEF\xBB\xBF", 3,
     "begins with a UTF-8 byte-order mark (EF BB BF): the driver's reader stops at it and finds no "
     "element; save the file as UTF-8 without a byte-order mark"},
    {"\xFF\xFE", 2,
     "is UTF-16 (little-endian, byte-order mark FF FE): the driver reads UTF-8 only and its text ends "
     "at the first zero byte; save the file as UTF-8"},
    {"\xFE\xFF", 2,
     "is UTF-16 (big-endian, byte-order mark FE FF): the driver reads UTF-8 only and its text ends at "
     "the first zero byte; save the file as UTF-8"},
};

// UTF-16 without a mark: '<' with a zero byte beside it.
bool LooksUtf16(const std::string &b) {
    return b.size() >= 2 && ((b[0] == '<' && b[1] == 0) || (b[0] == 0 && b[1] == '<'));
}

// The path of sibling indices from the root down to node, in the driver's tree.
std::vector<size_t> PathOf(const XmlNode *node) {
    std::vector<size_t> path;
    for (; node && node->parent; node = node->parent) {
        size_t i = 0;
        for (const XmlNode *s = node->prevSibling; s; s = s->prevSibling) ++i;
        path.insert(path.begin(), i);
    }
    return path;
}

const XmlElement *Follow(const XmlElement *root, const std::vector<size_t> &path) {
    const XmlElement *e = root;
    for (size_t i : path) {
        if (!e || i >= e->children.size()) return nullptr;
        e = e->children[i];
    }
    return e;
}

// LoadFrameDefs' walk over the driver's own tree, with its BuildFrameList, so
// that the set it chooses is the driver's choice and not a copy of its rule.
// The walk keeps where it stopped as a path of sibling indices; the driver's
// document is gone before the check's tree is built, so that the two are
// never in memory at once.
DriverWalk Walk(std::u16string text, int32_t selector, int32_t mode, std::vector<size_t> &atPath) {
    DriverWalk w;
    XmlDoc *doc = Xml_Create();
    if (!doc) return w;
    text.push_back(0);
    if (text.size() > 1 && Xml_ParseText(doc, text.data()) == 0 && Xml_GotoRoot(doc) == 0 &&
        Xml_GotoFirstChild(doc) == 0) {
        do {
            if (TagLookup(Xml_GetName(doc)) != TAG_CANOpen) continue;
            w.sawCanOpen = true;
            FreeFrameList(w.list);
            w.list = BuildFrameList(doc, selector, mode);
            atPath = PathOf(doc->current);
        } while (Xml_GotoNextSibling(doc) == 0);
    }
    Xml_Free(doc);
    return w;
}

}  // namespace

ProtoSource::~ProtoSource() { FreeFrameList(walk.list); }

std::u16string DecodeAsDriver(const std::string &bytes, EncodingNote &note) {
    for (const Mark &m : kMarks)
        if (bytes.compare(0, m.n, m.bytes, m.n) == 0) note.refusal = m.refusal;
    if (note.refusal.empty() && LooksUtf16(bytes))
        note.refusal = "is UTF-16 without a byte-order mark: the driver reads UTF-8 only and its text "
                       "ends at the first zero byte; save the file as UTF-8";
    // The driver's decoder over the bytes up to the first zero byte.
    size_t units = Xml_Utf8ToUtf16(bytes.c_str(), nullptr, 0);
    std::u16string text(units, u'\0');
    if (units) Xml_Utf8ToUtf16(bytes.c_str(), text.data(), units);
    if (!text.empty()) text.pop_back();
    size_t zero = bytes.find('\0');
    if (zero != std::string::npos && note.refusal.empty()) {
        note.zeroByte = true;
        size_t line = 1, lineStart = 0;
        for (size_t i = 0; i < zero; ++i)
            if (bytes[i] == '\n') ++line, lineStart = i + 1;
        note.zeroAt = {static_cast<int>(line), static_cast<int>(zero - lineStart) + 1};
    }
    return text;
}

void LoadProtoSource(const std::string &dir, int32_t selector, ProtoSource &out) {
    std::u16string dir16 = Utf16Of(dir);
    // The driver's probe opens CanOpenInfo.xml and would wait on a FIFO of
    // that name; it must not get that far.
    for (const char *name : {"CanOpenInfo.xml", "UserProtoInfo.xml"}) {
        std::string kind = NonRegularKind(dir + name);
        if (!kind.empty() && kind != "a directory") {
            out.path = dir + name;
            out.error = "'" + out.path + "' is " + kind + ", not a file";
            return;
        }
    }
    char16_t path[PROTO_PATH_UNITS] = {};
    out.canOpen = ChooseProtocolFile(dir16.c_str(), path) == PROTO_MODE_CANOPEN;
    out.path = ToUtf8(path);
    std::string bytes;
    if (!ReadRegularFile(out.path, kProtocolFileLimit, bytes, out.error)) return;
    // The driver's parser decodes in place: it gets a decoding of its own,
    // and the check's reader a second one once the driver's document is
    // freed. Between the two only the bytes are kept, half the size of a
    // decoded copy.
    std::vector<size_t> atPath;
    out.walk = Walk(DecodeAsDriver(bytes, out.encoding), selector, out.canOpen ? PROTO_MODE_CANOPEN : PROTO_MODE_USER,
                    atPath);
    bool walked = out.walk.sawCanOpen;
    EncodingNote same;
    out.text = DecodeAsDriver(bytes, same);
    bytes.clear();
    bytes.shrink_to_fit();
    out.xml = ReadProtocolXml(out.text);
    if (walked) out.walk.at = Follow(out.xml.root, atPath);
    out.text.clear();
    out.text.shrink_to_fit();
}

}  // namespace hmicheck
