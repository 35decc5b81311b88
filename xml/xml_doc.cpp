// The element tree and its cursor.
#include "xml/xml_doc.h"

#include "os/os.h"

namespace {

// wcsncpy into zero-filled room; answers the length of the copy.
size_t CopyInto(char16_t *dst, const char16_t *src, size_t len) {
    size_t i = 0;
    for (; i < len && src[i]; ++i) dst[i] = src[i];
    return i;
}

// An arena copy of len units plus a NUL; a NUL among the units ends it there.
char16_t *CopyUnits(XmlDoc *doc, const char16_t *src, size_t len) {
    if (len >= (SIZE_MAX / sizeof(char16_t)) - 1) return nullptr;
    auto *copy = static_cast<char16_t *>(XmlArenaTake(&doc->arena, (len + 1) * sizeof(char16_t)));
    if (copy) CopyInto(copy, src, len);
    return copy;
}

// The units of the stored copy of len units: those before a NUL among
// them. One at a time: as with wcsncpy, a count may run past the NUL and the
// end of the caller's block, so nothing after the NUL may be read.
size_t StoredLength(const char16_t *name, size_t len) {
    size_t n = 0;
    while (n < len && name[n]) ++n;
    return n;
}

// Exact equality of a stored name with len given units.
bool SameName(const char16_t *stored, const char16_t *name, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        if (stored[i] != name[i]) return false;
        if (stored[i] == 0) return true;  // the stored copy ended at this NUL too
    }
    return stored[len] == 0;
}

// A hash of the units the stored copy keeps (up to a NUL among them):
// FNV-1a over the units, mixed once at the end.
uint32_t NameKey(const char16_t *name, size_t len) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < len && name[i]; ++i) hash = (hash ^ name[i]) * 16777619u;
    hash ^= hash >> 15;
    hash *= 0x2C1B3C6Du;
    return hash ^ (hash >> 12);
}

// Below this many attributes (frame definitions have a few dozen at most)
// the chain is walked behind the hash bits; from there on the name index
// answers the duplicate check.
constexpr int32_t kIndexFrom = 32;
constexpr uint32_t kFirstSlots = 4 * kIndexFrom;

// The slot of the name in the index: the one holding it, or the empty one
// where it would go. The index always has an empty slot, so the probe ends.
XmlAttr **Probe(const XmlAttrList *list, const char16_t *name, size_t len, uint32_t key) {
    uint32_t mask = list->slotCount - 1;
    for (uint32_t i = key & mask;; i = (i + 1) & mask) {
        XmlAttr **slot = &list->slots[i];
        if (!*slot || SameName((*slot)->name, name, len)) return slot;
    }
}

// The filter bit of a name for a short chain: from the length of the stored
// copy and its first, middle and last units. It costs no multiply per unit,
// unlike the index's hash, and still sets apart nearly all names one element
// has (the middle unit parts names such as OpCtrlBitNo and OpLampBitNo);
// two names that share it are told apart by the chain walk.
uint64_t FilterBit(const char16_t *name, size_t len) {
    size_t n = StoredLength(name, len);
    if (n == 0) return 1;
    uint32_t mix = static_cast<uint32_t>(n) * 0x9E3779B1u + name[0] * 0x85EBCA77u +
                   name[n / 2] * 0x27D4EB2Fu + name[n - 1] * 0xC2B2AE3Du;
    return uint64_t{1} << (mix >> 26);
}

XmlAttr *FindAttr(const XmlAttrList *list, const char16_t *name, size_t len, uint64_t bit) {
    if (list->slots) return *Probe(list, name, len, NameKey(name, len));
    if (!(list->keyBits & bit)) return nullptr;
    for (XmlAttr *a = list->first; a; a = a->next)
        if (SameName(a->name, name, len)) return a;
    return nullptr;
}

// Makes room in the index for one more name: built once the chain is long
// enough, doubled before it is half full. Without the memory for a new one
// the old index stays while it has a free slot beside the new name, and is
// dropped otherwise; the chain walk then serves until a later attempt works.
void GrowIndex(XmlDoc *doc, XmlAttrList *list) {
    if (!list->slots && list->count + 1 < kIndexFrom) return;
    uint32_t want = list->slots ? list->slotCount : kFirstSlots;
    while (want / 2 <= static_cast<uint32_t>(list->count) + 1) want *= 2;
    if (list->slots && want == list->slotCount) return;
    auto **slots = static_cast<XmlAttr **>(XmlArenaTake(&doc->arena, want * sizeof(XmlAttr *)));
    if (!slots) {
        if (list->slots && static_cast<uint32_t>(list->count) + 2 >= list->slotCount) list->slots = nullptr;
        return;
    }
    list->slots = slots;
    list->slotCount = want;
    for (XmlAttr *a = list->first; a; a = a->next) *Probe(list, a->name, SIZE_MAX, NameKey(a->name, SIZE_MAX)) = a;
}

// The attribute at index, walking on from the last one asked for when that
// lies before it: reading all attributes in order is then linear.
XmlAttr *Seek(XmlAttrList *list, int32_t index) {
    XmlAttr *a = list->first;
    int32_t i = 0;
    if (list->seek && list->seekIndex <= index) {
        a = list->seek;
        i = list->seekIndex;
    }
    for (; i < index && a; ++i) a = a->next;
    if (a) {
        list->seek = a;
        list->seekIndex = index;
    }
    return a;
}

XmlAttr *AttrAt(XmlDoc *doc, int32_t index) {
    doc->status = XML_OK;
    XmlNode *node = doc->current;
    XmlAttrList *list = node ? node->attrs : nullptr;
    if (!list || index < 0 || index >= list->count) {
        doc->status = XML_ERR_ARG;
        return nullptr;
    }
    XmlAttr *a = Seek(list, index);
    if (!a) doc->status = XML_ERR_ARG;
    return a;
}

// A new attribute copied is one piece: the record, then its name and its
// first value, each with its terminator. One kept in place is only a record.
XmlAttr *NewAttr(XmlDoc *doc, const char16_t *name, size_t nameLen, const char16_t *value,
                 size_t valueLen, bool inPlace) {
    if (inPlace) {
        auto *attr = static_cast<XmlAttr *>(XmlArenaTake(&doc->arena, sizeof(XmlAttr)));
        if (attr) {
            attr->name = const_cast<char16_t *>(name);
            attr->value = const_cast<char16_t *>(value);
        }
        return attr;
    }
    const size_t maxUnits = (SIZE_MAX - sizeof(XmlAttr)) / sizeof(char16_t) - 2;
    if (nameLen > maxUnits || valueLen > maxUnits - nameLen) return nullptr;
    auto *attr = static_cast<XmlAttr *>(
        XmlArenaTake(&doc->arena, sizeof(XmlAttr) + (nameLen + valueLen + 2) * sizeof(char16_t)));
    if (!attr) return nullptr;
    // The name copy may end early at a NUL among its units; the value then
    // follows the name's own terminator.
    attr->name = reinterpret_cast<char16_t *>(attr + 1);
    attr->value = attr->name + CopyInto(attr->name, name, nameLen) + 1;
    CopyInto(attr->value, value, valueLen);
    return attr;
}

void Append(XmlDoc *doc, XmlAttrList *list, XmlAttr *attr, uint64_t bit) {
    // The filter bits stay complete while an index serves, so that the chain
    // walk can take over when memory for a larger index is short.
    list->keyBits |= bit;
    GrowIndex(doc, list);
    if (list->slots) *Probe(list, attr->name, SIZE_MAX, NameKey(attr->name, SIZE_MAX)) = attr;
    if (list->last) list->last->next = attr;
    else list->first = attr;
    list->last = attr;
    ++list->count;
}

// Stores a new attribute or replaces the value of the one with that name.
int32_t StoreAttr(XmlDoc *doc, XmlNode *node, const char16_t *name, size_t nameLen,
                  const char16_t *value, size_t valueLen, bool inPlace) {
    bool newList = !node->attrs;
    if (newList) {
        node->attrs = static_cast<XmlAttrList *>(XmlArenaTake(&doc->arena, sizeof(XmlAttrList)));
        if (!node->attrs) return 1;
    }
    uint64_t bit = FilterBit(name, nameLen);
    if (XmlAttr *same = FindAttr(node->attrs, name, nameLen, bit)) {
        char16_t *kept = inPlace ? const_cast<char16_t *>(value) : CopyUnits(doc, value, valueLen);
        if (!kept) return 1;
        same->value = kept;
        return 0;
    }
    XmlAttr *attr = NewAttr(doc, name, nameLen, value, valueLen, inPlace);
    if (!attr) {
        // A list made for this attribute is dropped again, so the count
        // stays -1.
        if (newList) node->attrs = nullptr;
        return 1;
    }
    Append(doc, node->attrs, attr, bit);
    return 0;
}

// The checks both ways of storing an attribute share; the current node.
XmlNode *AttrTarget(XmlDoc *doc, const char16_t *name, size_t nameLen, const char16_t *value,
                    size_t valueLen) {
    doc->status = XML_OK;
    XmlNode *node = doc->current;
    if (!node || !name || !nameLen || !value || !valueLen) doc->status = XML_ERR_ARG;
    return doc->status == XML_OK ? node : nullptr;
}

// The current node with the status cleared, or none with status 1: the
// entry of every operation that needs one.
XmlNode *CurrentNode(XmlDoc *doc) {
    doc->status = doc->current ? XML_OK : XML_ERR_ARG;
    return doc->current;
}

}  // namespace

XmlDoc *Xml_Create(void) {
    auto *doc = static_cast<XmlDoc *>(OsAlloc(sizeof(XmlDoc)));
    if (!doc) return nullptr;
    doc->root = static_cast<XmlNode *>(XmlArenaTake(&doc->arena, sizeof(XmlNode)));
    if (!doc->root) {
        OsFree(doc);
        return nullptr;
    }
    doc->current = doc->root;
    return doc;
}

void Xml_FreeSubtree(XmlNode *) {}

int32_t Xml_RemoveNode(XmlDoc *doc) {
    if (!doc) return 1;
    XmlNode *node = CurrentNode(doc);
    if (!node) return 1;
    XmlNode *parent = node->parent;
    if (node->prevSibling) node->prevSibling->nextSibling = node->nextSibling;
    if (node->nextSibling) node->nextSibling->prevSibling = node->prevSibling;
    if (parent) {
        if (parent->firstChild == node) parent->firstChild = node->nextSibling;
        if (parent->lastChild == node) parent->lastChild = node->prevSibling;
    }
    if (doc->root == node) doc->root = nullptr;
    doc->current = parent;
    node->nextSibling = nullptr;
    node->prevSibling = nullptr;
    node->parent = nullptr;
    Xml_FreeSubtree(node);
    return 0;
}

int32_t Xml_Free(XmlDoc *doc) {
    if (!doc) return 1;
    OsFree(doc->version);
    OsFree(doc->encoding);
    OsFree(doc->standalone);
    // The arena first: its room may lie in the text block.
    XmlArenaRelease(&doc->arena);
    if (doc->textBlockBytes) OsFreeLargePages(doc->textBuffer, doc->textBlockBytes);
    else OsFree(doc->textBuffer);
    OsFree(doc);
    return 0;
}

int32_t Xml_GotoRoot(XmlDoc *doc) {
    if (!doc) return 1;
    doc->status = XML_OK;
    doc->current = doc->root;
    return 0;
}

// Moves the cursor along one link of the current node; status 9 without one.
static int32_t MoveAlong(XmlDoc *doc, XmlNode *XmlNode::*link) {
    if (!doc) return 1;
    doc->status = XML_OK;
    XmlNode *to = doc->current ? doc->current->*link : nullptr;
    if (!to) {
        doc->status = XML_ERR_NO_NODE;
        return 1;
    }
    doc->current = to;
    return 0;
}

int32_t Xml_GotoFirstChild(XmlDoc *doc) { return MoveAlong(doc, &XmlNode::firstChild); }
int32_t Xml_GotoNextSibling(XmlDoc *doc) { return MoveAlong(doc, &XmlNode::nextSibling); }

int32_t Xml_GotoParent(XmlDoc *doc) {
    if (!doc) return 1;
    XmlNode *node = CurrentNode(doc);
    if (!node) return 1;
    if (node->parent) doc->current = node->parent;
    return 0;
}

int32_t Xml_GotoLastSibling(XmlDoc *doc) {
    if (!doc) return 1;
    doc->status = XML_OK;
    XmlNode *node = doc->current;
    if (!node) return 0;
    // Every node of a chain has a parent (only the root has none and it is
    // alone), so the parent's tail is the chain's last node.
    if (node->parent && node->parent->lastChild) doc->current = node->parent->lastChild;
    return 0;
}

const char16_t *Xml_GetName(XmlDoc *doc) {
    if (!doc) return nullptr;
    doc->status = XML_OK;
    return doc->current ? doc->current->name : nullptr;
}

int32_t Xml_GetAttrCount(XmlDoc *doc) {
    if (!doc) return -1;
    doc->status = XML_OK;
    if (!doc->current || !doc->current->attrs) return -1;
    return doc->current->attrs->count;
}

const char16_t *Xml_GetAttrName(XmlDoc *doc, int32_t index) {
    if (!doc) return nullptr;
    XmlAttr *a = AttrAt(doc, index);
    return a ? a->name : nullptr;
}

const char16_t *Xml_GetAttrValue(XmlDoc *doc, int32_t index) {
    if (!doc) return nullptr;
    XmlAttr *a = AttrAt(doc, index);
    return a ? a->value : nullptr;
}

int32_t Xml_SetName(XmlDoc *doc, const char16_t *name, size_t len) {
    if (!doc) return 1;
    doc->status = XML_OK;
    if (!name || len == 0) return 1;
    if (!doc->current) {
        doc->status = XML_ERR_ARG;
        return 1;
    }
    char16_t *copy = CopyUnits(doc, name, len);
    if (!copy) return 1;
    doc->current->name = copy;
    return 0;
}

int32_t Xml_AddChild(XmlDoc *doc, const char16_t *name, size_t len) {
    if (!doc) return 1;
    XmlNode *parent = CurrentNode(doc);
    if (!parent || !name || len == 0) {
        doc->status = XML_ERR_ARG;
        return 1;
    }
    auto *node = static_cast<XmlNode *>(XmlArenaTake(&doc->arena, sizeof(XmlNode)));
    if (!node) {
        doc->status = XML_ERR_NOMEM;
        return 1;
    }
    node->name = CopyUnits(doc, name, len);
    if (!node->name) {
        doc->status = XML_ERR_ARG;
        return 1;
    }
    node->parent = parent;
    node->prevSibling = parent->lastChild;
    if (parent->lastChild) parent->lastChild->nextSibling = node;
    else parent->firstChild = node;
    parent->lastChild = node;
    return 0;
}

int32_t Xml_SetText(XmlDoc *doc, const char16_t *text, size_t count) {
    if (!doc) return 1;
    XmlNode *node = CurrentNode(doc);
    if (!node) return 1;
    node->text = (text && count) ? CopyUnits(doc, text, count) : nullptr;
    return 0;
}

int32_t Xml_SetAttr(XmlDoc *doc, const char16_t *name, size_t nameLen,
                    const char16_t *value, size_t valueLen) {
    if (!doc) return 1;
    XmlNode *node = AttrTarget(doc, name, nameLen, value, valueLen);
    if (!node) return 1;
    if (StoreAttr(doc, node, name, nameLen, value, valueLen, false) == 0) return 0;
    doc->status = XML_ERR_ARG;
    return 1;
}

int32_t Xml_KeepAttr(XmlDoc *doc, char16_t *name, size_t nameLen, char16_t *value, size_t valueLen) {
    if (!doc) return 1;
    XmlNode *node = AttrTarget(doc, name, nameLen, value, valueLen);
    if (!node) return 1;
    name[nameLen] = 0;
    value[valueLen] = 0;
    if (StoreAttr(doc, node, name, nameLen, value, valueLen, true) == 0) return 0;
    doc->status = XML_ERR_ARG;
    return 1;
}
