// Loading a protocol file: its bytes are decoded from UTF-8 into 16-bit text
// and parsed, by a lenient recursive-descent scanner, into the element tree
// of an XmlDoc (xml_doc.h).
//
// Accepted: start, end and empty-element tags; attributes in single or double
// quotes; text; the entities &amp; &lt; &gt; &quot; &apos; and hex references
// of one or two digits (&#x41;); comments; the XML declaration (version,
// encoding, standalone). Any other markup is skipped up to the next '>'. The
// text is always read as UTF-8 whatever the declaration says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xml/xml_doc.h"

// Status codes of loading and parsing (the tree's own are in xml_doc.h).
enum : int32_t {
    // 1 (XML_ERR_ARG): a step had nothing to work on, or the tree could not
    //   store what was read.
    // 2 (XML_ERR_NOMEM): no memory for the raw file, the wide text, a new
    //   element node, or the copy of the first element's name, an attribute
    //   or a text (a later element's name copy failing is 1): the load
    //   fails instead of going on with the element's data silently missing
    //   (beneath an element's content this shows as 21, like every failure
    //   there). Attributes without a value are still dropped quietly, and
    //   a first element whose name has no units that can be stored still
    //   ends the load quietly as an empty document.
    XML_ERR_OPEN = 3,           // the file cannot be opened (or its path converted)
    XML_ERR_EMPTY = 5,          // the text to parse is empty
    XML_ERR_ATTR = 14,          // attribute without name, '=' or value
    XML_ERR_TAG = 16,           // no '<' where an element begins, a bad attribute,
                                // or the text ends right after an attribute
    XML_ERR_END_NAME = 17,      // the text ends right after an element's name
    XML_ERR_END_TAG_OPEN = 18,  // the text ends inside a start tag
    XML_ERR_SLASH = 19,         // '/' in a start tag not followed by '>'
    XML_ERR_END_TAG = 20,       // end tag is not exactly "</" name ">"
    XML_ERR_CONTENT = 21,       // the content ends after '>' or an item, or an
                                // item of it failed (replaces the item's code)
    // Elements nested deeper than XML_MAX_DEPTH. Unlike other failures below
    // an element's content, this code is not replaced by 21 on the way up, so
    // the cause stays visible.
    XML_ERR_TOO_DEEP = 22,
};

// Protocol files nest 6 levels; this leaves ample room while keeping the
// recursion's stack use bounded on the host's thread.
constexpr int32_t XML_MAX_DEPTH = 256;

// 0 loaded (also on the quiet stops), 1 failed, -1 the file opened but the
// read delivered no byte. The caller frees the document in every case.
int32_t Xml_LoadFile(XmlDoc *doc, const char16_t *path);

// Parses a NUL-terminated wide text into the document. The text is decoded in
// place and must stay alive and writable as long as the document: attribute
// names and values are kept in it rather than copied.
// 1 without document or text (status untouched) or for an empty text
// (status 5); otherwise the result of Xml_ParseDocument.
int32_t Xml_ParseText(XmlDoc *doc, char16_t *text);

// ---- the parsing steps ------------------------------------------------------
// Each takes a position in the text and answers the position at which scanning
// goes on, or none (nullptr), which stops its callers. The end of the text is
// the position of its terminating NUL.
int32_t   Xml_ParseDocument(XmlDoc *doc, char16_t *text);  // 0 or 1
char16_t *Xml_ParseItem(XmlDoc *doc, char16_t *pos);
char16_t *Xml_ParseElement(XmlDoc *doc, char16_t *pos);
char16_t *Xml_ParseContent(XmlDoc *doc, char16_t *pos);
char16_t *Xml_ParseTextRun(XmlDoc *doc, char16_t *pos);
char16_t *Xml_ParseComment(XmlDoc *doc, char16_t *pos);
char16_t *Xml_ParseDeclaration(XmlDoc *doc, char16_t *pos);
char16_t *Xml_SkipMarkup(XmlDoc *doc, char16_t *pos);
// name/value: start and length; a value of an unquoted attribute is none, 0.
char16_t *Xml_ParseAttribute(XmlDoc *doc, char16_t *pos,
                             char16_t **name, size_t *nameLen,
                             char16_t **value, size_t *valueLen);
char16_t *Xml_ReadName(XmlDoc *doc, char16_t *pos, char16_t **name, size_t *len);
// Reads up to the terminator, decoding references over the span itself.
char16_t *Xml_ReadUntil(XmlDoc *doc, char16_t *pos, const char16_t *terminator,
                        char16_t **out, size_t *count);
// At '&': one character into *ch.
char16_t *Xml_DecodeRef(XmlDoc *doc, char16_t *pos, char16_t *ch);
