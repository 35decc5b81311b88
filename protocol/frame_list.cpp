// Building the list of frame definitions from one CANOpen element.
#include "protocol/attr_value.h"
#include "protocol/data_len.h"
#include "protocol/loader.h"
#include "protocol/tag_dict.h"
#include "xml/xml_doc.h"

namespace {

int32_t CurrentTag(XmlDoc *doc) { return TagLookup(Xml_GetName(doc)); }

// Down one level onto a first child with the given tag; 0 when there is no
// child or it has another name.
int EnterFirstChild(XmlDoc *doc, int32_t tag) { return Xml_GotoFirstChild(doc) == 0 && CurrentTag(doc) == tag; }

// CANopen mode: the first child of Frame whose first attribute, whatever its
// name, reads as the selector; the last child when none does. The children
// after the first need not be OpenSets.
void SelectOpenSet(XmlDoc *doc, int32_t selector) {
    do {
        const char16_t *first = Xml_GetAttrCount(doc) > 0 ? Xml_GetAttrValue(doc, 0) : nullptr;
        if (first && AttrDecimal(first) == selector) return;
    } while (Xml_GotoNextSibling(doc) == 0);
}

}  // namespace

FrameDef *BuildFrameList(XmlDoc *doc, int32_t selector, int32_t mode) {
    if (!EnterFirstChild(doc, TAG_Frame) || !EnterFirstChild(doc, TAG_OpenSet)) return nullptr;
    if (mode == PROTO_MODE_CANOPEN) SelectOpenSet(doc, selector);
    if (Xml_GotoFirstChild(doc) != 0) return nullptr;

    FrameDef *first = nullptr;
    FrameDef **tail = &first;
    do {
        FrameDef *def = NewFrameDef();
        if (def) {
            *tail = def;
            tail = &def->Next;
        }
        // Every child gives a record; only an Open fills it.
        if (!def || (CurrentTag(doc) == TAG_Open && ReadOpen(doc, def) < 0)) {
            FreeFrameList(first);
            first = nullptr;
            break;
        }
        if (def->MulFrameType == 0 && def->PartInfo.OperType == 1) SizeWriteDataLen(def);
    } while (Xml_GotoNextSibling(doc) == 0);
    Xml_GotoParent(doc);
    LinkSharedTemplates(first);
    return first;
}
