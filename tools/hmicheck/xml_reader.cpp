/*
 * Reads the decoded protocol text into a tree with line and column places, while following the
 * driver's scanner closely enough to tell where it would stop. A recursive descent runs from the
 * document through items, elements and attributes to content, passing a position along and NONE
 * when a step gives up. Two records are kept apart, each holding its first entry only: the place
 * where the driver stops, and the first place that is malformed even if the driver reads on. The
 * status is separate again and holds what the last step set, so it can be XML_OK although reading
 * stopped early.
 */
#include "tools/hmicheck/xml_reader.h"

#include <algorithm>
#include <cwctype>
#include <utility>

#include "os/text16.h"
#include "xml/xml_doc.h"
#include "xml/xml_parse.h"

namespace hmicheck {

namespace {

// As a position this lies beyond any text, so At answers 0 for it and literal matches fail at
// once.
constexpr size_t NONE = static_cast<size_t>(-1);

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
// Every unit from 0x80 up counts as a letter here, but IsNameChar also asks whether it can be
// converted. A name can therefore begin at a unit that it cannot contain, and comes out with
// length 0.
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0x80; }
bool IsNameStart(char16_t c) { return IsLetter(c) || c == u'_'; }
bool IsNameChar(char16_t c) {
    if (c >= 0x80) return Text16UnitConvertible(c);
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'-' || c == u'.' || c == u':';
}
bool IsUnquotedEnd(char16_t c) { return c == 0 || IsSpace(c) || c == u'/' || c == u'>'; }
char16_t Lower(char16_t c) { return static_cast<char16_t>(std::towlower(static_cast<wint_t>(c))); }
// Letters count from 'a' = 97, so 'A' gives 97 - 87 = 10; digits count from '0' = 48. The digit is
// not checked for being hexadecimal.
char16_t HexValue(char16_t c) { return static_cast<char16_t>(IsLetter(c) ? Lower(c) - 87 : c - 48); }

struct Entity {
    const char16_t *text;
    char16_t ch;
};
constexpr Entity kEntities[] = {
    {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''},
};

size_t Len(const char16_t *s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Mirrors the driver's scanner (xml/xml_parse.cpp): every step answers the
// position where scanning goes on, or NONE, and sets the status as the
// driver's step does. Where the driver would stop, the first such place is
// kept with a reason.
class Reader {
public:
    Reader(const std::u16string &t, XmlRead &r) : t_(t), r_(r) {
        // The first line starts at 0 even in an empty text, so PlaceAt finds a line start at or
        // before any position.
        lineStarts_.push_back(0);
        for (size_t i = 0; i < t_.size(); ++i)
            if (t_[i] == u'\n') lineStarts_.push_back(i + 1);
    }

    void Document() {
        if (t_.empty()) {
            r_.status = XML_ERR_EMPTY;
            Halt(0, "the file is empty");
            return;
        }
        status_ = XML_OK;
        size_t pos = SkipWs(0);
        for (; pos != NONE && At(pos); pos = SkipWs(pos)) {
            size_t item = pos;
            pos = Item(pos);
            // Takes effect only if no inner step has recorded a stop, since Halt keeps the first.
            if (pos == NONE) Halt(item, "");
        }
        r_.status = status_;
    }

private:
    // Reads as 0 past the end, which lets the scanner look ahead without bounds checks and makes
    // the end of the text look like the terminating zero.
    char16_t At(size_t p) const { return p < t_.size() ? t_[p] : 0; }

    TextPlace PlaceAt(size_t p) const {
        p = std::min(p, t_.size());
        auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), p) - 1;
        return {static_cast<int>(it - lineStarts_.begin()) + 1, static_cast<int>(p - *it) + 1};
    }

    // The first stop is the cause; the enclosing steps only pass it on.
    void Halt(size_t p, const std::string &why) {
        if (r_.stoppedEarly) return;
        r_.stoppedEarly = true;
        r_.stop = PlaceAt(p);
        r_.stopWhy = why;
    }
    size_t Stop(int32_t code, size_t p, const std::string &why) {
        status_ = code;
        Halt(p, why);
        return NONE;
    }
    // Does not end the scan: it records a departure from well-formed XML that the driver may well
    // read past.
    void Malformed(size_t p, const std::string &why) {
        if (!r_.malformedWhy.empty()) return;
        r_.malformed = PlaceAt(p);
        r_.malformedWhy = why;
    }

    size_t SkipWs(size_t p) const {
        // NONE means there was nothing left at p. White space that runs to the end of the text
        // gives the end position instead, so callers test both for NONE and for a zero unit.
        if (p == NONE || !At(p)) return NONE;
        while (IsSpace(At(p))) ++p;
        return p;
    }
    bool Begins(size_t p, const char16_t *lit, bool ignoreCase) const {
        for (size_t i = 0; lit[i]; ++i) {
            char16_t a = At(p + i), b = lit[i];
            if (!a) return false;
            if (ignoreCase ? Lower(a) != Lower(b) : a != b) return false;
        }
        return true;
    }
    std::string Text(size_t p, size_t n) const {
        p = std::min(p, t_.size());
        return Utf8Of(t_.data() + p, std::min(n, t_.size() - p));
    }
    std::string Shown(size_t p, size_t n) const { return Shorten(Text(p, n)); }

    size_t DecodeRef(size_t p, char16_t &ch) const {
        // Takes one or two hex digits only: "&#x41;" gives 16 * 4 + 1 = 65, 'A', and moves on 6
        // units. A longer or decimal reference matches nothing here, so its '&' is taken as plain
        // text and the rest follows literally.
        if (Begins(p, u"&#x", false) && At(p + 3)) {
            if (At(p + 4) == u';') {
                ch = HexValue(At(p + 3));
                return p + 5;
            }
            if (At(p + 4) && At(p + 5) == u';') {
                ch = static_cast<char16_t>(16 * HexValue(At(p + 3)) + HexValue(At(p + 4)));
                return p + 6;
            }
        }
        for (const Entity &e : kEntities) {
            if (Begins(p, e.text, false)) {
                ch = e.ch;
                return p + Len(e.text);
            }
        }
        ch = At(p);
        return p + 1;
    }

    // Up to the terminator, decoded; the position of the terminator or the
    // end of the text.
    size_t Span(size_t p, const char16_t *term, std::u16string *out, bool &found) const {
        found = false;
        for (char16_t ch = At(p); ch; ch = At(p)) {
            // The terminator is tested on the raw text before a reference is decoded, so "&quot;"
            // inside a quoted value does not end it.
            if ((ch == term[0] || !term[0]) && Begins(p, term, false)) {
                found = true;
                break;
            }
            if (ch == u'&') p = DecodeRef(p, ch);
            else ++p;
            if (out) out->push_back(ch);
        }
        return p;
    }
    size_t Until(size_t p, const char16_t *term, std::u16string *out) {
        status_ = XML_OK;
        bool found;
        size_t at = Span(p, term, out, found);
        // Goes past the terminator when there is one; otherwise the answer is the end of the text,
        // and callers must look back to tell the two apart.
        return found ? at + Len(term) : at;
    }

    size_t Item(size_t p) {
        status_ = XML_OK;
        if (!At(p)) return Stop(XML_ERR_ARG, p, "");
        if (At(p + 1) == u'?' && Begins(p, u"<?xml", true)) return Declaration(p);
        if (Begins(p, u"<!--", false)) return Comment(p);
        // Only the second unit is looked at; Element itself checks that the first is '<', so stray
        // text such as "ab" is reported there.
        if (IsNameStart(At(p + 1))) return Element(p);
        return SkipMarkup(p);
    }

    size_t Comment(size_t p) {
        size_t end = Until(p + 4, u"-->", nullptr);
        // A comment may close exactly at the end of the text, so the three units before the end
        // decide whether it was closed.
        if (!At(end) && !Begins(end - std::min<size_t>(end, 3), u"-->", false))
            Malformed(p, "comment without '-->': the rest of the file is part of it");
        return end;
    }

    size_t Declaration(size_t p) {
        status_ = XML_OK;
        p += 5;
        for (;;) {
            if (!At(p)) {
                Halt(p, "the file ends inside the XML declaration");
                return NONE;
            }
            if (At(p) == u'>') return p + 1;
            p = SkipWs(p);
            if (Begins(p, u"version", true) || Begins(p, u"encoding", true) || Begins(p, u"standalone", true)) {
                AttrRead a;
                size_t next = Attribute(p, a);
                if (next == NONE) return Stop(XML_ERR_ATTR, p, "the XML declaration's " + Shown(p, 10) + "... has no value");
                p = next;
                // The values are read only to get past them; nothing of the declaration is stored.
                continue;
            }
            while (At(p) && At(p) != u' ' && At(p) != u'\t' && At(p) != u'>') ++p;
        }
    }

    // Skips to the first '>', so a DOCTYPE with declarations inside ends at the first inner one.
    // Text in place of markup ends the scan with the status still XML_OK, which is why the stop is
    // recorded apart from the status.
    size_t SkipMarkup(size_t p) {
        status_ = XML_OK;
        size_t at = SkipWs(p);
        if (at == NONE || At(at) != u'<') {
            if (at != NONE && At(at) == 0xFEFF)
                Halt(at, "a byte-order mark (U+FEFF) stands before the first element");
            else
                Halt(at == NONE ? p : at, "text \"" + Shown(at == NONE ? p : at, 20) + "\" stands where markup belongs");
            return NONE;
        }
        if (!Begins(at, u"<!", false) && !Begins(at, u"<?", false))
            Malformed(at, "'" + Shown(at, 2) + "' does not begin an element name");
        while (At(at) && At(at) != u'>') ++at;
        return At(at) ? at + 1 : at;
    }

    size_t Name(size_t p, size_t &start, size_t &len) {
        status_ = XML_OK;
        len = 0;
        start = NONE;
        p = SkipWs(p);
        // start stays NONE when no name begins here; a set start with length 0 means that the
        // first unit cannot be converted.
        if (p == NONE || !At(p) || !IsNameStart(At(p))) return NONE;
        start = p;
        while (At(p) && IsNameChar(At(p))) ++p;
        len = p - start;
        return p;
    }

    // An attribute as it is read, before it joins its element.
    struct AttrRead {
        const std::string *name = nullptr;
        std::string value;
        uint32_t units = 0;
        bool quoted = false;
        TextPlace at;
    };
    // Each distinct name is stored once and identified by its address. The set must therefore keep
    // its strings in place as it grows.
    const std::string *Intern(std::string name) { return &*r_.names.insert(std::move(name)).first; }

    // A value copied into the read's blocks: a few large allocations
    // instead of one per value that is too long for a string's own room.
    ValueText Hold(const std::string &v) {
        constexpr size_t kBlock = size_t{1} << 20;
        // A value never spans blocks. When the room left is too small it is given up and a new
        // block started, sized to the value if that exceeds 1 MiB.
        if (v.size() > blockRoom_) {
            size_t n = std::max(kBlock, v.size());
            // Not zeroed: a page counts only once a value is written to it.
            r_.valueBlocks.push_back(std::unique_ptr<char[]>(new char[n]));
            blockAt_ = r_.valueBlocks.back().get();
            blockRoom_ = n;
        }
        std::copy(v.begin(), v.end(), blockAt_);
        // The value is a view into the block, so it lives only as long as the read's valueBlocks.
        ValueText held(std::string_view(blockAt_, v.size()));
        blockAt_ += v.size();
        blockRoom_ -= v.size();
        return held;
    }

    size_t Attribute(size_t p, AttrRead &a) {
        status_ = XML_OK;
        p = SkipWs(p);
        if (p == NONE || !At(p)) return NONE;
        size_t start, len;
        size_t at = Name(p, start, len);
        if (at == NONE || !len || !At(at))
            return Stop(XML_ERR_ATTR, p, "\"" + Shown(p, 20) + "\" is not an attribute (name=\"value\")");
        a.name = Intern(Text(start, len));
        a.at = PlaceAt(start);
        at = SkipWs(at);
        if (at == NONE || At(at) != u'=')
            return Stop(XML_ERR_ATTR, at == NONE ? t_.size() : at, "attribute '" + Shorten(*a.name) + "' has no '='");
        at = SkipWs(at + 1);
        if (at == NONE || !At(at)) return Stop(XML_ERR_ATTR, t_.size(), "attribute '" + Shorten(*a.name) + "' has no value");
        char16_t q = At(at);
        if (q == u'"' || q == u'\'') {
            const char16_t quote[2] = {q, 0};
            std::u16string v;
            size_t next = Until(at + 1, quote, &v);
            if (At(next - 1) != q)
                Malformed(at, "the value of attribute '" + Shorten(*a.name) + "' has no closing quote");
            a.quoted = true;
            a.units = static_cast<uint32_t>(v.size());
            // "&#x0;" decodes to a zero unit, and the value is cut there while units keeps the
            // full count: "&#x0;5" has 2 units and an empty value, and still counts as non-empty
            // when attributes are kept.
            size_t nul = v.find(u'\0');
            a.value = Utf8Of(v.data(), nul == std::u16string::npos ? v.size() : nul);
            return next;
        }
        // An unquoted value is stored undecoded and marked as such, and KeepLast then leaves it
        // out of the kept list. It also ends at '/', so a=b/c stops after b.
        size_t vstart = at;
        while (!IsUnquotedEnd(At(at))) ++at;
        a.value = Text(vstart, at - vstart);
        a.units = static_cast<uint32_t>(at - vstart);
        Malformed(vstart, "attribute '" + Shorten(*a.name) + "' needs a quoted value");
        return at;
    }

    XmlElement *Enter(size_t p, size_t start, size_t len) {
        // The first element is judged by its name alone, and an unreadable one ends the scan with
        // XML_OK. Later elements are checked for depth before their name, so the depth error wins
        // when both apply.
        if (!rootNamed_) {
            if (!len) {
                status_ = XML_OK;
                Halt(p, "the first element's name cannot be read");
                return nullptr;
            }
            rootNamed_ = true;
        } else if (depth_ >= XML_MAX_DEPTH) {
            status_ = XML_ERR_TOO_DEEP;
            Halt(p, "elements nest deeper than " + std::to_string(XML_MAX_DEPTH) + " levels");
            return nullptr;
        } else if (!len) {
            status_ = XML_ERR_ARG;
            Halt(p, "an element name \"" + Shown(start, 8) + "\" with a character the driver cannot read");
            return nullptr;
        }
        r_.pool.emplace_back(*Intern(Text(start, len)));
        // Root, parent and child links are pointers into the pool, so its container must not move
        // elements when it grows.
        XmlElement *e = &r_.pool.back();
        e->at = PlaceAt(p);
        if (!r_.root) {
            r_.root = e;
        } else {
            // Leaving the root keeps it current, so at depth 0 a further top-level element arrives
            // here and is hung under the root.
            if (current_ == r_.root && depth_ == 0)
                Malformed(p, "text after the root element: a second top-level element <" + Shorten(e->name) +
                                 ">, which the driver reads as a child of <" + Shorten(r_.root->name) + ">");
            e->parent = current_;
            current_->children.push_back(e);
        }
        current_ = e;
        return e;
    }
    void Leave() {
        // The root has no parent and stays current after it closes; Enter relies on this for a
        // second top-level element.
        if (current_ && current_->parent) current_ = current_->parent;
    }

    size_t Element(size_t p) {
        status_ = XML_OK;
        p = SkipWs(p);
        if (p == NONE || At(p) != u'<')
            return Stop(XML_ERR_TAG, p == NONE ? t_.size() : p,
                        "text \"" + Shown(p == NONE ? t_.size() : p, 20) + "\" stands where an element begins");
        size_t start, len;
        size_t after = Name(p + 1, start, len);
        if (start == NONE) start = p + 1;
        // The element joins the tree before its attributes are read, so it stays there even if its
        // start tag is never finished.
        XmlElement *e = Enter(p, start, len);
        if (!e) return NONE;
        if (after == NONE || !At(after)) return Stop(XML_ERR_END_NAME, t_.size(), "the file ends after the name <" + Shorten(e->name));
        // Counts the elements open around whatever is read next. The root is entered at 0, so
        // exactly XML_MAX_DEPTH levels fit.
        ++depth_;
        size_t next = Rest(*e, after);
        --depth_;
        return next;
    }

    size_t Rest(XmlElement &e, size_t p) {
        for (;;) {
            size_t before = p;
            p = SkipWs(p);
            if (p == NONE || !At(p)) return Stop(XML_ERR_END_TAG_OPEN, t_.size(), "the file ends inside the start tag of <" + Shorten(e.name) + ">");
            if (At(p) == u'/') {
                if (At(p + 1) != u'>') return Stop(XML_ERR_SLASH, p, "'/' in the start tag of <" + Shorten(e.name) + "> is not followed by '>'");
                status_ = XML_OK;
                Settle(e);
                Leave();
                return p + 2;
            }
            if (At(p) == u'>') return Settle(e), Content(e, p + 1);
            // Position unchanged means no white space was skipped: in <a b="1"c="2"> this is seen
            // at c.
            if (p == before && !e.attrs.empty())
                Malformed(p, "missing white space before an attribute (\"" + Shown(p, 20) + "\")");
            AttrRead a;
            size_t next = Attribute(p, a);
            if (next == NONE || !At(next)) {
                // Halt comes first so that this reason is kept; the Stop after it then only sets
                // the status.
                if (next != NONE) Halt(t_.size(), "the file ends inside the start tag of <" + Shorten(e.name) + ">");
                return Stop(XML_ERR_TAG, p, "");
            }
            // Names are held once, so the same name is the same string.
            for (uint32_t k : e.kept)
                if (&e.attrs[k].name == a.name && a.quoted && a.units)
                    Malformed(p, "attribute '" + Shorten(*a.name) + "' is given twice in <" + Shorten(e.name) + ">");
            e.attrs.push_back(XmlAttribute{*a.name, Hold(a.value), a.units, a.quoted, a.at});
            KeepLast(e);
            p = next;
        }
    }
    // The start tag is complete: its lists keep no room to grow, which for a
    // file of many definitions is most of the tree's memory.
    static void Settle(XmlElement &e) {
        e.attrs.shrink_to_fit();
        e.kept.shrink_to_fit();
    }
    // The driver keeps quoted, non-empty values; a name given again keeps
    // its place and takes the later value.
    void KeepLast(XmlElement &e) {
        // With a="1" b="2" a="3" the kept list goes from {0} to {0, 1} to {2, 1}: the later value
        // in the earlier place. All three stay in attrs.
        uint32_t index = static_cast<uint32_t>(e.attrs.size() - 1);
        const XmlAttribute &a = e.attrs[index];
        if (!a.quoted || a.units == 0) return;
        for (uint32_t &k : e.kept) {
            if (&e.attrs[k].name == &a.name) {
                k = index;
                return;
            }
        }
        e.kept.push_back(index);
    }

    size_t Content(XmlElement &e, size_t p) {
        size_t end = ContentItems(p);
        // The inner steps have recorded the stop and its status already.
        if (end == NONE) return NONE;
        if (!At(end)) {
            // Reached when white space follows the last item up to the end of the text: the scan
            // gives up here but the status is XML_OK.
            status_ = XML_OK;
            Malformed(end, "<" + Shorten(e.name) + "> (" + PlaceText(e.at) + ") is not closed");
            Halt(end, "the file ends inside <" + Shorten(e.name) + "> (" + PlaceText(e.at) + ")");
            return NONE;
        }
        size_t i = 0;
        // Compared in 16-bit units because the text is held that way, while the element's own name
        // is UTF-8.
        const std::u16string name = Name16(e);
        bool same = At(end) == u'<' && At(end + 1) == u'/';
        for (; same && i < name.size(); ++i) same = At(end + 2 + i) == name[i];
        // The '>' must follow the name directly, so "</a >" does not close <a>.
        if (!same || At(end + 2 + i) != u'>') {
            size_t close = end;
            while (At(close) && At(close) != u'>') ++close;
            std::string tag = Shown(end, close - end + (At(close) ? 1 : 0));
            Malformed(end, tag + " closes <" + Shorten(e.name) + "> of line " + std::to_string(e.at.line) + ", which is still open");
            return Stop(XML_ERR_END_TAG, end, tag + " is not exactly </" + Shorten(e.name) + "> (the driver takes no white space or other name there)");
        }
        status_ = XML_OK;
        Leave();
        // Past "</", the i units of the name and '>': for "</ab>" that is end + 5.
        return end + i + 3;
    }
    std::u16string Name16(const XmlElement &e) const {
        // The name's units as the text holds them at the element's place.
        size_t p = lineStarts_[static_cast<size_t>(e.at.line - 1)] + static_cast<size_t>(e.at.column - 1) + 1;
        while (IsSpace(At(p))) ++p;
        size_t start = p;
        while (At(p) && IsNameChar(At(p))) ++p;
        return t_.substr(start, p - start);
    }

    size_t ContentItems(size_t p) {
        status_ = XML_OK;
        for (;;) {
            size_t at = SkipWs(p);
            // An item that gave up hands NONE round to here, so its status is replaced by
            // XML_ERR_CONTENT while its recorded reason stays. Text ending directly after an item
            // or start tag also comes here, without white space to skip.
            if (at == NONE) return Stop(XML_ERR_CONTENT, p == NONE ? t_.size() : p, "the file ends inside an element");
            if (!At(at) || Begins(at, u"</", false)) return at;
            p = At(at) == u'<' ? Item(at) : TextRun(at);
            // Only the depth error leaves at once and so keeps its own status through all
            // enclosing elements.
            if (p == NONE && status_ == XML_ERR_TOO_DEEP) return NONE;
        }
    }

    size_t TextRun(size_t p) {
        status_ = XML_OK;
        bool found;
        // Text between elements is passed over and not stored; the position is that of the next
        // '<' or the end.
        return Span(p, u"<", nullptr, found);
    }

    const std::u16string &t_;
    XmlRead &r_;
    std::vector<size_t> lineStarts_;
    char *blockAt_ = nullptr;  // the free room of the last value block
    size_t blockRoom_ = 0;
    XmlElement *current_ = nullptr;
    bool rootNamed_ = false;
    // Elements open at this point; 0 both before the root and after it has closed.
    int32_t depth_ = 0;
    int32_t status_ = XML_OK;
};

}  // namespace

std::string PlaceText(const TextPlace &p) {
    return "line " + std::to_string(p.line) + ", column " + std::to_string(p.column);
}

XmlRead ReadProtocolXml(const std::u16string &text) {
    XmlRead r;
    Reader reader(text, r);
    reader.Document();
    if (!r.root && r.malformedWhy.empty()) {
        r.malformed = {1, 1};
        r.malformedWhy = "no root element";
    }
    return r;
}

}  // namespace hmicheck
