// The in-memory form of a loaded XML file: a tree of elements with their
// names, texts and attributes, and a cursor (the current node) through which
// the protocol loader reads it and the parser builds it.
//
// Results: 0 = done or moved, 1 = failed or nothing there; the cause is in
// XmlDoc.status (codes below and in xml_parse.h). Every operation given a
// document clears the status on entry. Strings handed out belong to the
// document and stay valid until Xml_Free (the attributes of a parsed text
// point into that text, which the caller of Xml_ParseText keeps as long).
#pragma once

#include <cstddef>
#include <cstdint>

#include "xml/xml_arena.h"

// Status codes of the tree and cursor.
enum : int32_t {
    XML_OK = 0,
    // No current element, a missing argument or a length of 0, an attribute
    // index out of range or on an element without attributes, or no memory
    // for the copy of a name or an attribute.
    XML_ERR_ARG = 1,
    XML_ERR_NOMEM = 2,     // no memory for a new element node
    XML_ERR_NO_NODE = 9,   // no first child / no next sibling to move to
};

// Every record and string of the tree lives in the document's arena
// (xml_arena.h) and is released with the document.
//
// A new attribute stored by Xml_SetAttr is carved as one piece holding the
// record, its name and its first value; a value that replaces it later is a
// piece of its own. One stored by Xml_KeepAttr points into the parsed text.
struct XmlAttr {
    char16_t *name;   // NUL-terminated
    char16_t *value;  // decoded by the parser
    XmlAttr *next;
};

struct XmlAttrList {
    XmlAttr *first;
    XmlAttr *last;    // tail, so that appending does not walk the chain
    // The attribute last asked for by index, so that reading them in order
    // does not walk the chain from its start for each one.
    XmlAttr *seek;    // none until the first lookup
    // One bit per name (64 buckets, chosen by its length and its first and
    // last units): a new name whose bit is clear cannot be a duplicate, and
    // the chain is not walked for it.
    uint64_t keyBits;
    // Beyond a few dozen attributes, an open-addressing index of the names (a
    // power-of-two number of slots, at most half of them used), so that the
    // duplicate check of a new name costs the same for any count. None while
    // the chain is short, or when memory for it was short (the chain is
    // walked then, with the same results).
    XmlAttr **slots;
    uint32_t slotCount;
    int32_t count;    // attributes in the chain
    int32_t seekIndex;
};

struct XmlNode {
    char16_t *name;         // none only for the root before an element named it
    char16_t *text;         // character data as last stored, or none
    XmlAttrList *attrs;     // none while no attribute was stored
    XmlNode *parent;        // none for the root
    XmlNode *prevSibling;
    XmlNode *nextSibling;
    XmlNode *firstChild;
    XmlNode *lastChild;     // tail of the child chain, so that appending is O(1)
};

struct XmlDoc {
    int32_t status;
    char16_t *version;      // copies of the XML declaration's values, or none
    char16_t *encoding;
    char16_t *standalone;
    void *textBuffer;       // raw bytes while reading, then the wide text
    // Bytes of a text block from OsAllocLargePages (a large file's, which
    // also holds the first room of the tree); 0 for one from OsAlloc.
    size_t textBlockBytes;
    int32_t declCompleted;  // set at the end of the first XML declaration
    XmlNode *root;          // never none between Xml_Create and Xml_Free
    XmlNode *current;       // the cursor
    int32_t rootNamed;      // set once the first element named the root
    int32_t depth;          // element nesting of the parse in progress
    XmlArena arena;         // the tree's records and strings
};

// ---- creating and releasing --------------------------------------------------
XmlDoc *Xml_Create(void);          // none when memory runs out
int32_t Xml_Free(XmlDoc *doc);     // 1 without a document, else 0

// ---- reading through the cursor ---------------------------------------------
int32_t Xml_GotoRoot(XmlDoc *doc);
int32_t Xml_GotoFirstChild(XmlDoc *doc);   // 1 (status 9) without a child
int32_t Xml_GotoNextSibling(XmlDoc *doc);  // 1 (status 9) on the last sibling
int32_t Xml_GotoParent(XmlDoc *doc);       // on the root: stays, still 0
const char16_t *Xml_GetName(XmlDoc *doc);
int32_t Xml_GetAttrCount(XmlDoc *doc);     // -1 without an attribute list
const char16_t *Xml_GetAttrName(XmlDoc *doc, int32_t index);
const char16_t *Xml_GetAttrValue(XmlDoc *doc, int32_t index);

// ---- building (used by the parser on the current node) ----------------------
// Names and values are a start and a count of units; a NUL among them ends the
// stored copy there (wcsncpy). Lengths of 0 are refused.
int32_t Xml_SetName(XmlDoc *doc, const char16_t *name, size_t len);
int32_t Xml_AddChild(XmlDoc *doc, const char16_t *name, size_t len);  // cursor stays
int32_t Xml_GotoLastSibling(XmlDoc *doc);
int32_t Xml_SetText(XmlDoc *doc, const char16_t *text, size_t count);
int32_t Xml_SetAttr(XmlDoc *doc, const char16_t *name, size_t nameLen,
                    const char16_t *value, size_t valueLen);

// The parser's form of Xml_SetAttr: the same checks, results and codes, but
// name and value are kept where they are instead of being copied. The units
// at name[nameLen] and value[valueLen] are overwritten with NUL to end them,
// so both must lie in writable text that lives as long as the document, and
// those units must not be needed any more.
int32_t Xml_KeepAttr(XmlDoc *doc, char16_t *name, size_t nameLen, char16_t *value, size_t valueLen);

// ---- releasing parts of the tree --------------------------------------------
// Unlinks the current node with everything below it and moves the cursor to
// its parent (its siblings survive). Its memory stays in the document's arena
// until Xml_Free. 1 without a document or current node.
int32_t Xml_RemoveNode(XmlDoc *doc);
// Gives up a node, everything below it and the nodes after it in its chain;
// none of them may be used afterwards. Their memory belongs to the document's
// arena, which Xml_Free releases in one go, so nothing is walked here and
// neither deep nesting nor long chains can exhaust the stack.
void Xml_FreeSubtree(XmlNode *node);
