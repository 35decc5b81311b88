// Shared helpers of the XML reader tests: a compact dump of a document.
#pragma once

#include <string>

#include "xml/xml_doc.h"

// name{attr=value;...}"text"(child child ...), built by walking the cursor the
// way the protocol loader does. The cursor ends where it started.
inline void DumpCurrent(XmlDoc *doc, std::u16string &out) {
    const char16_t *name = Xml_GetName(doc);
    out += name ? name : u"?";
    int32_t count = Xml_GetAttrCount(doc);
    if (count >= 0) {
        out += u"{";
        for (int32_t i = 0; i < count; ++i) {
            out += Xml_GetAttrName(doc, i);
            out += u"=";
            out += Xml_GetAttrValue(doc, i);
            out += u";";
        }
        out += u"}";
    }
    if (doc->current->text) {
        out += u"\"";
        out += doc->current->text;
        out += u"\"";
    }
    if (Xml_GotoFirstChild(doc) == 0) {
        out += u"(";
        do {
            DumpCurrent(doc, out);
            out += u" ";
        } while (Xml_GotoNextSibling(doc) == 0);
        out.pop_back();
        out += u")";
        Xml_GotoParent(doc);
    }
}

inline std::u16string Dump(XmlDoc *doc) {
    std::u16string out;
    XmlNode *at = doc->current;
    Xml_GotoRoot(doc);
    DumpCurrent(doc, out);
    doc->current = at;
    return out;
}

// For readable failure messages: ASCII only is enough for the tests.
inline std::string Narrow(const std::u16string &s) {
    std::string out;
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
        else out += "\\u" + std::to_string(static_cast<unsigned>(c));
    }
    return out;
}

// <e a0='1' a1='1' ... a(n-1)='1'{tail}/>: one element with n distinct
// attribute names, for the cost of the duplicate-name check.
inline std::u16string ManyAttributesText(int n, const std::u16string &tail = u"") {
    std::u16string text = u"<e";
    for (int i = 0; i < n; ++i) {
        text += u" a";
        for (char c : std::to_string(i)) text += static_cast<char16_t>(c);
        text += u"='1'";
    }
    return text + tail + u"/>";
}
