// The check side's one reader of protocol files. It reads the decoded text
// by the driver's own lenient rules, step for step (unquoted values dropped,
// attributes without white space between them, markup skipped up to '>', the
// same quiet stops and failure codes), so that its tree is the tree the
// driver builds. Beside it, it keeps what the driver's tree does not: the
// line and column of every element and attribute, whether a value was quoted,
// the attributes the driver drops, where and why the driver's parse stops,
// and the first place where the text is not well-formed XML.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tools/hmicheck/text_utf.h"

namespace hmicheck {

struct TextPlace {
    int line = 0;
    int column = 0;  // in 16-bit units from 1
};

// "line L, column C"
std::string PlaceText(const TextPlace &p);

// An attribute's value: a view of the text its XmlRead holds, which also
// joins messages and converts to a string.
struct ValueText : std::string_view {
    ValueText() = default;
    explicit ValueText(std::string_view v) : std::string_view(v) {}
    operator std::string() const { return std::string(data(), size()); }
};
inline std::string operator+(std::string a, ValueText b) { return a.append(b.data(), b.size()); }

// A file names few attributes many times: each name is held once, in the
// XmlRead's names, and every attribute refers to it. The values are held
// one after another in the XmlRead's value blocks.
struct XmlAttribute {
    const std::string &name;  // UTF-8
    ValueText value;    // quoted: decoded as the driver decodes it; unquoted: the text as written
    uint32_t units = 0; // the value's length in 16-bit units (a file is far below 4 G units)
    bool quoted = false;
    TextPlace at;       // of the name
};

struct XmlElement {
    explicit XmlElement(const std::string &n) : name(n) {}
    const std::string &name;  // held once in the XmlRead's names
    TextPlace at;  // of its '<'
    std::vector<XmlAttribute> attrs;  // as written, dropped ones included
    // The driver's attributes in its order (first appearance of a name),
    // each the index in attrs of the value it keeps (the last one given).
    std::vector<uint32_t> kept;
    std::vector<XmlElement *> children;
    XmlElement *parent = nullptr;
};

struct XmlRead {
    std::deque<XmlElement> pool;  // owns the elements
    std::unordered_set<std::string> names;  // of the elements and attributes, each once
    std::vector<std::unique_ptr<char[]>> valueBlocks;  // the attributes' values, UTF-8
    XmlElement *root = nullptr;   // none: the driver's root stays unnamed and empty
    int32_t status = 0;           // the driver's parse code: 0 read (a quiet stop too)
    bool stoppedEarly = false;    // the parse ended before the text did
    TextPlace stop;               // where it failed or stopped early
    std::string stopWhy;          // what is there
    TextPlace malformed;          // the first place that is not well-formed XML
    std::string malformedWhy;     // empty when none was seen
};

// text: the file as the driver decodes it (UTF-8 up to the first zero byte).
XmlRead ReadProtocolXml(const std::u16string &text);

}  // namespace hmicheck
