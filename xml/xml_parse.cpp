// The recursive-descent scanner over the decoded wide text. Every step takes
// the document and a position and answers where scanning goes on, or none,
// which makes its callers stop in turn. All reads stop at the text's NUL.
#include "xml/xml_parse.h"

#include <cstring>
#include <cwctype>

#include "os/os.h"
#include "os/text16.h"

namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsLetter(char16_t c) { return IsAsciiLetter(c) || c >= 0x80; }
bool IsNameStart(char16_t c) { return IsLetter(c) || c == u'_'; }

// The ASCII units that may stand inside a name, by code.
struct NameCharTable {
    bool ok[128];
    constexpr NameCharTable() : ok{} {
        for (int c = 0; c < 128; ++c)
            ok[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.' || c == ':';
    }
};
constexpr NameCharTable kNameChars;

bool IsNameChar(char16_t c) {
    if (c < 0x80) return kNameChars.ok[c];
    return Text16UnitConvertible(c);
}

bool IsUnquotedEnd(char16_t c) { return c == 0 || IsSpace(c) || c == u'/' || c == u'>'; }

char16_t Lower(char16_t c) { return static_cast<char16_t>(std::towlower(static_cast<wint_t>(c))); }

// The hex digit value of the reference rule: letters by their lower-case
// form, everything else by its code; nothing is rejected.
char16_t HexValue(char16_t c) {
    return static_cast<char16_t>(IsLetter(c) ? Lower(c) - 87 : c - 48);
}

// No position at the end of the text; else the first unit that is not
// whitespace, which may be the end.
char16_t *SkipWs(char16_t *pos) {
    if (!pos || !*pos) return nullptr;
    while (IsSpace(*pos)) ++pos;
    return pos;
}

// Whether the text at pos begins with lit; running out of text means no.
bool BeginsWith(const char16_t *pos, const char16_t *lit, bool ignoreCase) {
    for (size_t i = 0; lit[i]; ++i) {
        if (!pos[i]) return false;
        char16_t a = pos[i], b = lit[i];
        if (ignoreCase ? Lower(a) != Lower(b) : a != b) return false;
    }
    return true;
}

// The first unit from pos on that a span has to look at: the end of the
// text, a reference, or the first unit of its terminator (none for an empty
// terminator, which every unit may begin).
char16_t *SkipPlain(char16_t *pos, char16_t first) {
    if (!first) return pos;
    for (char16_t c = *pos; c && c != first && c != u'&'; c = *pos) ++pos;
    return pos;
}

// Reads up to the terminator, decoding in place. Answers the position of the
// terminator, or the end of the text, and whether it was found. Only where
// the first unit of the terminator appears is the rest of it compared. Runs
// of plain units are skipped over whole; they move only once a reference
// before them has shortened the span.
char16_t *ReadSpan(XmlDoc *doc, char16_t *pos, const char16_t *terminator,
                   char16_t **out, size_t *count, bool *found) {
    char16_t *write = pos;
    size_t n = 0;
    const char16_t first = terminator[0];
    *found = false;
    for (;;) {
        char16_t *plain = pos;
        pos = SkipPlain(pos, first);
        size_t run = static_cast<size_t>(pos - plain);
        if (write + n != plain) std::memmove(write + n, plain, run * sizeof(char16_t));
        n += run;
        char16_t ch = *pos;
        if (!ch) break;
        if ((ch == first || !first) && BeginsWith(pos, terminator, false)) {
            *found = true;
            break;
        }
        if (ch == u'&') pos = Xml_DecodeRef(doc, pos, &ch);
        else ++pos;
        // Each character consumed at least one unit, so the write stays behind.
        write[n++] = ch;
    }
    *out = write;
    *count = n;
    return pos;
}

char16_t *Stop(XmlDoc *doc, int32_t code) {
    doc->status = code;
    return nullptr;
}

// ---- names and attributes -----------------------------------------------------
// The scans below write nothing into the document but what a reference
// decodes, so that the start tag's loop runs without the public steps'
// entry checks and status writes; the public steps wrap them.

// Past the name that begins at pos (pos is at a name's first unit). The NUL
// of the text is no name unit, so the scan stops there too.
char16_t *NameEnd(char16_t *pos) {
    while (IsNameChar(*pos)) ++pos;
    return pos;
}

// The name at or after whitespace from pos: its start and length, and the
// position after it; none when no name begins there.
char16_t *ScanName(char16_t *pos, char16_t **name, size_t *len) {
    pos = SkipWs(pos);
    if (!pos || !*pos || !IsNameStart(*pos)) return nullptr;
    *name = pos;
    pos = NameEnd(pos);
    *len = static_cast<size_t>(pos - *name);
    return pos;
}

// What an attribute scan found: an attribute (ending at the position it
// answers), nothing because the text ended, or a malformed one.
enum class AttrScan { kRead, kAtEnd, kBad };

struct ScannedAttr {
    char16_t *name = nullptr;
    size_t nameLen = 0;
    char16_t *value = nullptr;  // none for an unquoted value
    size_t valueLen = 0;
    char16_t *next = nullptr;   // where scanning goes on
};

// The quoted value that begins at pos (at its quote). Most values hold no
// reference and end at their closing quote: they are taken as they stand,
// and only the others go through the decoding span.
void ReadQuoted(char16_t *pos, ScannedAttr *a) {
    const char16_t quote[2] = {*pos, 0};
    char16_t *start = pos + 1;
    char16_t *end = SkipPlain(start, quote[0]);
    if (*end == quote[0]) {
        a->value = start;
        a->valueLen = static_cast<size_t>(end - start);
        a->next = end + 1;
        return;
    }
    bool found;
    char16_t *at = ReadSpan(nullptr, start, quote, &a->value, &a->valueLen, &found);
    a->next = found ? at + 1 : at;
}

// One attribute at pos, which is past any whitespace and not at the end of
// the text: name, '=' and a quoted value (decoded in place) or an unquoted
// one (skipped, no value).
AttrScan ScanAttributeAt(char16_t *pos, ScannedAttr *a) {
    if (!IsNameStart(*pos)) return AttrScan::kBad;
    a->name = pos;
    pos = NameEnd(pos);
    a->nameLen = static_cast<size_t>(pos - a->name);
    pos = SkipWs(pos);
    if (!pos || *pos != u'=') return AttrScan::kBad;
    pos = SkipWs(pos + 1);
    if (!pos || !*pos) return AttrScan::kBad;
    if (*pos == u'"' || *pos == u'\'') {
        ReadQuoted(pos, a);
        return AttrScan::kRead;
    }
    while (!IsUnquotedEnd(*pos)) ++pos;
    a->next = pos;
    return AttrScan::kRead;
}

// The same from any position: whitespace first, and nothing at the end.
AttrScan ScanAttribute(char16_t *pos, ScannedAttr *a) {
    pos = SkipWs(pos);
    if (!pos || !*pos) return AttrScan::kAtEnd;
    return ScanAttributeAt(pos, a);
}

// ---- element ------------------------------------------------------------------

// Names the root with the first element, or makes a new last child of the
// current element and moves onto it. Answers 0, or 1 with the reason in status
// (status 0 for a first element whose name cannot be stored, a quiet stop).
int32_t EnterElement(XmlDoc *doc, const char16_t *name, size_t len) {
    if (!doc->rootNamed) {
        if (Xml_SetName(doc, name, len) != 0) {
            // An empty name is the documented quiet stop; with a name, only
            // memory can have failed, and that must not look like a success.
            doc->status = len ? XML_ERR_NOMEM : XML_OK;
            return 1;
        }
        doc->rootNamed = 1;
        return 0;
    }
    if (doc->depth >= XML_MAX_DEPTH) {
        doc->status = XML_ERR_TOO_DEEP;
        return 1;
    }
    if (Xml_AddChild(doc, name, len) != 0) return 1;
    if (Xml_GotoFirstChild(doc) != 0) return 1;
    return Xml_GotoLastSibling(doc);
}

// The text at pos begins exactly with "</", the stored name and '>'. The
// comparison runs over the node's own name, so no buffer is formed for it.
size_t MatchEndTag(const char16_t *pos, const char16_t *name) {
    if (pos[0] != u'<' || pos[1] != u'/') return 0;
    size_t i = 0;
    for (; name[i]; ++i)
        if (pos[2 + i] != name[i]) return 0;  // also stops at the NUL of the text
    return pos[2 + i] == u'>' ? i + 3 : 0;
}

// After the start tag's '>': the content, then the end tag.
char16_t *ElementContent(XmlDoc *doc, XmlNode *node, char16_t *pos) {
    char16_t *end = Xml_ParseContent(doc, pos);
    if (!end) return nullptr;
    if (!*end) return Stop(doc, XML_OK);  // open elements stay without end tags
    size_t tagLen = MatchEndTag(end, node->name);
    if (!tagLen) return Stop(doc, XML_ERR_END_TAG);
    if (Xml_GotoParent(doc) != 0) return Stop(doc, XML_ERR_ARG);
    return end + tagLen;
}

// The stored attribute; an attribute without a value is dropped. Name and
// value stay in the text: once the value's closing quote was read, the units
// that follow each of them are not looked at again and take their NULs. A
// value that could not be stored for lack of memory stops the parse, since
// the element would otherwise silently lose it.
bool StoreAttr(XmlDoc *doc, char16_t *name, size_t nameLen, char16_t *value, size_t valueLen) {
    if (Xml_KeepAttr(doc, name, nameLen, value, valueLen) == 0) return true;
    if (value && valueLen && nameLen) {
        doc->status = XML_ERR_NOMEM;
        return false;
    }
    return true;
}

// The attributes of the start tag, up to and including its close.
char16_t *ElementRest(XmlDoc *doc, XmlNode *node, char16_t *pos) {
    for (;;) {
        pos = SkipWs(pos);
        if (!pos || !*pos) return Stop(doc, XML_ERR_END_TAG_OPEN);
        if (*pos == u'/') {
            if (pos[1] != u'>') return Stop(doc, XML_ERR_SLASH);
            if (Xml_GotoParent(doc) != 0) return Stop(doc, XML_ERR_ARG);
            return pos + 2;
        }
        if (*pos == u'>') return ElementContent(doc, node, pos + 1);
        ScannedAttr a;
        if (ScanAttributeAt(pos, &a) != AttrScan::kRead || !*a.next) return Stop(doc, XML_ERR_TAG);
        if (!StoreAttr(doc, a.name, a.nameLen, a.value, a.valueLen)) return nullptr;
        pos = a.next;
    }
}

// ---- declaration ------------------------------------------------------------

struct DeclField {
    const char16_t *keyword;
    char16_t *XmlDoc::*field;
};

constexpr DeclField kDeclFields[] = {
    {u"version", &XmlDoc::version},
    {u"encoding", &XmlDoc::encoding},
    {u"standalone", &XmlDoc::standalone},
};

const DeclField *DeclFieldAt(const char16_t *pos) {
    for (const DeclField &f : kDeclFields)
        if (BeginsWith(pos, f.keyword, true)) return &f;
    return nullptr;
}

// Copies a declaration value (an unquoted one gives an empty string). The
// values are informational only; without memory the field stays as it was.
void StoreDeclValue(XmlDoc *doc, char16_t *XmlDoc::*field, const char16_t *value, size_t len) {
    auto *copy = static_cast<char16_t *>(OsAlloc((len + 1) * sizeof(char16_t)));
    if (!copy) return;
    if (value) Text16NCopy(copy, value, len);
    OsFree(doc->*field);
    doc->*field = copy;
}

// ---- entities -----------------------------------------------------------------

struct Entity {
    const char16_t *text;
    char16_t ch;
};

constexpr Entity kEntities[] = {
    {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''},
};

}  // namespace

// ---- public steps -------------------------------------------------------------

int32_t Xml_ParseText(XmlDoc *doc, char16_t *text) {
    if (!doc || !text) return 1;
    if (!*text) {
        doc->status = XML_ERR_EMPTY;
        return 1;
    }
    return Xml_ParseDocument(doc, text);
}

int32_t Xml_ParseDocument(XmlDoc *doc, char16_t *text) {
    if (!doc) return 1;
    doc->status = XML_OK;
    if (!text || !*text) {
        doc->status = XML_ERR_ARG;
        return 1;
    }
    // SkipWs answers none at the end of the text, also after an item that
    // stopped the parse with none.
    for (char16_t *pos = SkipWs(text); pos && *pos; pos = SkipWs(pos)) pos = Xml_ParseItem(doc, pos);
    return doc->status != XML_OK ? 1 : 0;
}

char16_t *Xml_ParseItem(XmlDoc *doc, char16_t *pos) {
    if (!doc) return nullptr;
    doc->status = XML_OK;
    if (!pos || !*pos) return Stop(doc, XML_ERR_ARG);
    // Only '?' lowers to '?', so the unit after '<' settles most items
    // before the case-blind comparison.
    if (pos[1] == u'?' && BeginsWith(pos, u"<?xml", true)) return Xml_ParseDeclaration(doc, pos);
    if (BeginsWith(pos, u"<!--", false)) return Xml_ParseComment(doc, pos);
    if (IsNameStart(pos[1])) return Xml_ParseElement(doc, pos);
    return Xml_SkipMarkup(doc, pos);
}

char16_t *Xml_ParseElement(XmlDoc *doc, char16_t *pos) {
    if (!doc) return nullptr;
    doc->status = XML_OK;
    pos = SkipWs(pos);
    if (!pos || *pos != u'<') return Stop(doc, XML_ERR_TAG);
    char16_t *name = nullptr;
    size_t len = 0;
    char16_t *after = ScanName(pos + 1, &name, &len);
    if (EnterElement(doc, name, len) != 0) return nullptr;
    if (!after || !*after) return Stop(doc, XML_ERR_END_NAME);
    XmlNode *node = doc->current;
    ++doc->depth;
    char16_t *next = ElementRest(doc, node, after);
    --doc->depth;
    return next;
}

char16_t *Xml_ParseContent(XmlDoc *doc, char16_t *pos) {
    if (!doc) return nullptr;
    doc->status = XML_OK;
    for (;;) {
        pos = SkipWs(pos);
        if (!pos) return Stop(doc, XML_ERR_CONTENT);
        if (!*pos || BeginsWith(pos, u"</", false)) return pos;
        pos = *pos == u'<' ? Xml_ParseItem(doc, pos) : Xml_ParseTextRun(doc, pos);
        // A too-deep nesting keeps its own code on the way up.
        if (!pos && doc->status == XML_ERR_TOO_DEEP) return nullptr;
    }
}

char16_t *Xml_ParseTextRun(XmlDoc *doc, char16_t *pos) {
    if (!doc) return nullptr;
    doc->status = XML_OK;
    if (!pos) return Stop(doc, XML_ERR_ARG);
    char16_t *out;
    size_t count;
    bool found;
    char16_t *next = ReadSpan(doc, pos, u"<", &out, &count, &found);
    if (count) {
        Xml_SetText(doc, out, count);
        if (doc->current && !doc->current->text) return Stop(doc, XML_ERR_NOMEM);
    }
    return next;
}

char16_t *Xml_ParseComment(XmlDoc *doc, char16_t *pos) {
    if (!doc) return nullptr;
    doc->status = XML_OK;
    if (!pos) return Stop(doc, XML_ERR_ARG);
    char16_t *out;
    size_t count;
    return Xml_ReadUntil(doc, pos + Text16Len(u"<!--"), u"-->", &out, &count);
}

char16_t *Xml_ParseDeclaration(XmlDoc *doc, char16_t *pos) {
    if (!doc) return nullptr;
    doc->status = XML_OK;
    if (!pos) return Stop(doc, XML_ERR_ARG);
    pos += Text16Len(u"<?xml");
    for (;;) {
        if (!*pos) return nullptr;
        if (*pos == u'>') {
            doc->declCompleted = 1;
            return pos + 1;
        }
        pos = SkipWs(pos);
        if (const DeclField *f = DeclFieldAt(pos)) {
            char16_t *name, *value;
            size_t nameLen, valueLen;
            char16_t *next = Xml_ParseAttribute(doc, pos, &name, &nameLen, &value, &valueLen);
            if (!next) return Stop(doc, XML_ERR_ATTR);
            if (!doc->declCompleted) StoreDeclValue(doc, f->field, value, valueLen);
            pos = next;
            continue;
        }
        while (*pos && *pos != u' ' && *pos != u'\t' && *pos != u'>') ++pos;
    }
}

char16_t *Xml_SkipMarkup(XmlDoc *doc, char16_t *pos) {
    if (!doc) return nullptr;
    doc->status = XML_OK;
    pos = SkipWs(pos);
    if (!pos || *pos != u'<') return nullptr;
    while (*pos && *pos != u'>') ++pos;
    return *pos ? pos + 1 : pos;
}

char16_t *Xml_ParseAttribute(XmlDoc *doc, char16_t *pos, char16_t **name, size_t *nameLen,
                             char16_t **value, size_t *valueLen) {
    *name = *value = nullptr;
    *nameLen = *valueLen = 0;
    if (!doc) return nullptr;
    doc->status = XML_OK;
    ScannedAttr a;
    AttrScan found = ScanAttribute(pos, &a);
    *name = a.name;
    *nameLen = a.nameLen;
    *value = a.value;
    *valueLen = a.valueLen;
    if (found == AttrScan::kAtEnd) return nullptr;
    if (found == AttrScan::kBad) return Stop(doc, XML_ERR_ATTR);
    return a.next;
}

char16_t *Xml_ReadName(XmlDoc *doc, char16_t *pos, char16_t **name, size_t *len) {
    *name = nullptr;
    *len = 0;
    if (!doc) return nullptr;
    doc->status = XML_OK;
    return ScanName(pos, name, len);
}

char16_t *Xml_ReadUntil(XmlDoc *doc, char16_t *pos, const char16_t *terminator,
                        char16_t **out, size_t *count) {
    *out = pos;
    *count = 0;
    if (!doc) return nullptr;
    doc->status = XML_OK;
    if (!pos || !terminator) return Stop(doc, XML_ERR_ARG);
    bool found;
    char16_t *at = ReadSpan(doc, pos, terminator, out, count, &found);
    return found ? at + Text16Len(terminator) : at;
}

char16_t *Xml_DecodeRef(XmlDoc *doc, char16_t *pos, char16_t *ch) {
    if (doc) doc->status = XML_OK;
    if (!pos || !*pos) return nullptr;
    if (BeginsWith(pos, u"&#x", false) && pos[3]) {
        if (pos[4] == u';') {
            *ch = HexValue(pos[3]);
            return pos + 5;
        }
        if (pos[4] && pos[5] == u';') {
            *ch = static_cast<char16_t>(16 * HexValue(pos[3]) + HexValue(pos[4]));
            return pos + 6;
        }
    }
    for (const Entity &e : kEntities) {
        if (BeginsWith(pos, e.text, false)) {
            *ch = e.ch;
            return pos + Text16Len(e.text);
        }
    }
    *ch = *pos;
    return pos + 1;
}
