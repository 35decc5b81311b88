// The body of the XML fuzz target.
#include "fuzz/xml_fuzz_one.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "os/os.h"
#include "os/text16.h"
#include "protocol/loader.h"
#include "protocol/tag_dict.h"
#include "xml/xml_parse.h"
#include "xml/xml_utf8.h"

namespace {

// Touches every unit of a string the document hands out.
size_t Touch(const char16_t *s) { return s ? Text16Len(s) : 0; }

void CheckLinks(const XmlNode *node) {
    const XmlNode *prev = nullptr;
    for (const XmlNode *c = node->firstChild; c; c = c->nextSibling) {
        FuzzCheck("xml", c->parent == node, "child's parent link");
        FuzzCheck("xml", c->prevSibling == prev, "previous-sibling link");
        prev = c;
    }
    FuzzCheck("xml", node->lastChild == prev, "tail of the child chain");
}

void VisitCurrent(XmlDoc *doc) {
    FuzzCheck("xml", doc->current == doc->root || Xml_GetName(doc) != nullptr, "element without a name");
    Touch(Xml_GetName(doc));
    int32_t count = Xml_GetAttrCount(doc);
    for (int32_t i = 0; i < count; ++i) {
        FuzzCheck("xml", Xml_GetAttrName(doc, i) && Xml_GetAttrValue(doc, i), "attribute by index");
        Touch(Xml_GetAttrName(doc, i));
        Touch(Xml_GetAttrValue(doc, i));
    }
    FuzzCheck("xml", Xml_GetAttrName(doc, count < 0 ? 0 : count) == nullptr, "index past the end");
    Touch(doc->current->text);
    CheckLinks(doc->current);
}

// The reader's walk: down, across, up, without recursion.
void Walk(XmlDoc *doc) {
    Xml_GotoRoot(doc);
    for (;;) {
        VisitCurrent(doc);
        if (Xml_GotoFirstChild(doc) == 0) continue;
        while (Xml_GotoNextSibling(doc) != 0) {
            if (doc->current == doc->root) return;
            Xml_GotoParent(doc);
        }
    }
}

// A list as the loader leaves it: counts within their fields, shared
// templates earlier in the same list and not shared themselves.
void CheckList(const FrameDef *first) {
    for (const FrameDef *d = first; d; d = d->Next) {
        FuzzCheck("xml", d->DataLen >= 0 && d->DataLen <= FRAME_FIELD_BYTES, "DataLen");
        const FrameOptions *o = d->Options;
        if (!o) continue;
        for (int32_t n : {o->RespMaskLen, o->RespMatchLen, o->RespMatchMaskLen, o->RespEchoLen, o->RespFailLen,
                          o->RespFailMaskLen})
            FuzzCheck("xml", n >= 0 && n <= FRAME_FIELD_BYTES, "option byte count");
        if (!o->SharedTemplate) continue;
        bool earlier = false;
        for (const FrameDef *e = first; e != d; e = e->Next) earlier |= e == o->SharedTemplate;
        FuzzCheck("xml", earlier, "shared template earlier in the list");
        FuzzCheck("xml", !o->SharedTemplate->Options->SharedTemplate, "shared template shares nothing itself");
    }
}

// The loader's walk over the parsed document, in both modes: every CANOpen
// child of the root becomes a list (released again).
void BuildLists(XmlDoc *doc) {
    for (int32_t mode : {PROTO_MODE_USER, PROTO_MODE_CANOPEN}) {
        if (Xml_GotoRoot(doc) != 0 || Xml_GotoFirstChild(doc) != 0) return;
        do {
            if (TagLookup(Xml_GetName(doc)) != TAG_CANOpen) continue;
            FrameDef *list = BuildFrameList(doc, 1, mode);
            CheckList(list);
            FreeFrameList(list);
        } while (Xml_GotoNextSibling(doc) == 0);
    }
}

}  // namespace

void XmlFuzzOne(const uint8_t *data, size_t size) {
    int64_t live = OsTestLiveBlocks();
    std::vector<char> bytes(data, data + size);
    bytes.push_back('\0');
    size_t units = Xml_Utf8ToUtf16(bytes.data(), nullptr, 0);
    FuzzCheck("xml", units >= 1, "decoder count");
    // Exactly the decoded units: reads past the terminator are caught.
    auto *text = static_cast<char16_t *>(OsAlloc(units * sizeof(char16_t)));
    FuzzCheck("xml", text && Xml_Utf8ToUtf16(bytes.data(), text, units) == units, "decoding");
    XmlDoc *doc = Xml_Create();
    FuzzCheck("xml", doc != nullptr, "create");
    int32_t result = Xml_ParseText(doc, text);
    FuzzCheck("xml", result == 0 || result == 1, "result");
    FuzzCheck("xml", (result == 0) == (doc->status == 0), "status agrees with the result");
    Walk(doc);
    if (result == 0) BuildLists(doc);
    FuzzCheck("xml", Xml_Free(doc) == 0, "free");
    OsFree(text);
    FuzzCheck("xml", OsTestLiveBlocks() == live, "leak");
}
