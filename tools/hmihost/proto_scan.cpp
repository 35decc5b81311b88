/*
 * Reads protocol text into a tree of ScanNode with the line of each element and attribute, and
 * keeps what it can where a strict XML parser would refuse. Document loops over the top level,
 * Element reads a tag and its attributes, and Content reads the children, calling Element again
 * for each. They share one position and one line count in the Scanner, both moved by Advance.
 */
#include "tools/hmihost/proto_scan.h"

#include <cstring>

namespace hmihost {

namespace {

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool NameStart(char c) {
    // Bytes from 0x80 up count as letters, so names in UTF-8 stay whole.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool NameChar(char c) { return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':'; }

// The references the driver decodes: the five entities and &#x with one or
// two digits; anything else stays as written.
struct Ref {
    const char *text;
    char ch;
};
const Ref kRefs[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Any other character counts as 0, so &#xG1; gives 1.
    return 0;
}

class Scanner {
public:
    explicit Scanner(const std::string &t) : t_(t) {}

    std::unique_ptr<ScanNode> Document() {
        std::unique_ptr<ScanNode> root;
        while (SkipSpace(), !AtEnd()) {
            if (Peek() != '<') break;  // the driver stops quietly here
            if (NameStart(At(pos_ + 1))) {
                auto e = Element();
                if (!e) break;
                if (!root) root = std::move(e);
                else root->children.push_back(std::move(e));  // a second top element joins the root
            } else {
                SkipMarkup();
            }
        }
        return root;
    }

private:
    bool AtEnd() const { return pos_ >= t_.size(); }
    char At(size_t p) const { return p < t_.size() ? t_[p] : '\0'; }
    char Peek() const { return At(pos_); }
    bool Begins(const char *s) const { return t_.compare(pos_, std::strlen(s), s) == 0; }
    void Advance(size_t n) {
        // The one place that moves pos_, so line_ cannot fall out of step with it. It stops at the
        // end of the text, however large n is.
        for (size_t i = 0; i < n && !AtEnd(); ++i) line_ += t_[pos_++] == '\n';
    }
    void SkipSpace() {
        while (!AtEnd() && Space(Peek())) Advance(1);
    }
    void SkipPast(const char *end) {
        size_t p = t_.find(end, pos_);
        // Without the end mark the rest of the text is skipped.
        Advance(p == std::string::npos ? t_.size() - pos_ : p - pos_ + std::strlen(end));
    }
    void SkipMarkup() {
        // A comment may contain '>', so it is tested first; other markup, such as the XML
        // declaration, ends at the next '>'.
        if (Begins("<!--")) return SkipPast("-->");
        SkipPast(">");
    }
    std::string Name() {
        size_t start = pos_;
        while (!AtEnd() && NameChar(Peek())) Advance(1);
        return t_.substr(start, pos_ - start);
    }
    char DecodeOne() {
        if (Begins("&#x") && At(pos_ + 3) && At(pos_ + 4) == ';') {
            char c = static_cast<char>(HexValue(At(pos_ + 3)));
            Advance(5);
            return c;
        }
        if (Begins("&#x") && At(pos_ + 3) && At(pos_ + 4) && At(pos_ + 5) == ';') {
            // &#x41; gives 16 * 4 + 1 = 65, the letter A.
            char c = static_cast<char>(16 * HexValue(At(pos_ + 3)) + HexValue(At(pos_ + 4)));
            Advance(6);
            return c;
        }
        for (const Ref &r : kRefs) {
            if (Begins(r.text)) {
                Advance(std::strlen(r.text));
                return r.ch;
            }
        }
        // An '&' that begins no known reference is kept as a plain character.
        char c = Peek();
        Advance(1);
        return c;
    }
    bool Attribute(ScanNode &n) {
        ScanAttr a;
        // Taken before the name, so a value that spans lines is reported where its attribute
        // starts.
        a.line = line_;
        a.name = Name();
        SkipSpace();
        if (a.name.empty() || Peek() != '=') return false;
        Advance(1);
        SkipSpace();
        if (AtEnd()) return false;
        char q = Peek();
        if (q == '"' || q == '\'') {
            a.quoted = true;
            Advance(1);
            while (!AtEnd() && Peek() != q) a.value += Peek() == '&' ? DecodeOne() : (Advance(1), t_[pos_ - 1]);
            // Passes the closing quote; at the end of the text it does nothing.
            Advance(1);
        } else {
            size_t start = pos_;
            while (!AtEnd() && !Space(Peek()) && Peek() != '/' && Peek() != '>') Advance(1);
            a.value = t_.substr(start, pos_ - start);
        }
        n.attrs.push_back(a);
        return true;
    }
    // Children of an element up to its end tag; false when the text ends.
    bool Content(ScanNode &n) {
        while (SkipSpace(), !AtEnd()) {
            if (Begins("</")) {
                SkipPast(">");
                return true;
            }
            // Text between elements is dropped.
            if (Peek() != '<') {
                while (!AtEnd() && Peek() != '<') Advance(1);
            } else if (Begins("<!--") || !NameStart(At(pos_ + 1))) {
                SkipMarkup();
            } else {
                auto child = Element();
                if (!child) return false;
                n.children.push_back(std::move(child));
            }
        }
        return false;
    }
    std::unique_ptr<ScanNode> Element() {
        auto n = std::make_unique<ScanNode>();
        n->line = line_;
        Advance(1);
        n->name = Name();
        while (SkipSpace(), !AtEnd()) {
            if (Begins("/>")) {
                Advance(2);
                return n;
            }
            if (Peek() == '>') {
                Advance(1);
                // The result is not used: an element cut off by the end of the text is kept with
                // the children read so far.
                Content(*n);
                return n;
            }
            // A malformed attribute ends the element with what it has so far. Inside a parent,
            // Content goes on from this point, so elements nested in the broken one land in the
            // parent instead.
            if (!Attribute(*n)) return n;
        }
        return n;
    }

    // Only a reference, so the text must outlive the Scanner.
    const std::string &t_;
    size_t pos_ = 0;
    int line_ = 1;
};

}  // namespace

// Null when no element was reached, which callers must test for.
std::unique_ptr<ScanNode> ScanProtocolText(const std::string &text) {
    Scanner s(text);
    return s.Document();
}

}  // namespace hmihost
