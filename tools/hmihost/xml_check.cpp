/*
 * Parses XML text into a tree of XmlNode, or reports the first error with its line and column. One
 * Scanner moves a single position through the text: Document handles the top level and calls
 * Element, which reads Attributes and Content, and Content calls Element again for each child. A
 * failure fills error_, which every caller tests through Ok() to stop. Character data, comments
 * and CDATA are passed over and not stored.
 */
#include "tools/hmihost/xml_check.h"

#include <cctype>
#include <cstring>

namespace hmihost {

namespace {

class Scanner {
public:
    // The scanner keeps a reference, so the text must outlive it. A UTF-8 byte order mark is
    // stepped over, as it would otherwise count as text before the root.
    explicit Scanner(const std::string &t) : t_(t) {
        if (t_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
    }

    std::unique_ptr<XmlNode> Document(std::string &err) {
        std::unique_ptr<XmlNode> root;
        while (Ok()) {
            SkipSpace();
            if (AtEnd()) break;
            if (Skip("<?")) {
                SkipPast("?>", "'<?' without '?>'");
            } else if (Skip("<!--")) {
                SkipPast("-->", "comment without '-->'");
            } else if (Skip("<!")) {
                // This test must come after the one for "<!--", or a comment would end at its
                // first '>'.
                SkipPast(">", "declaration without '>'");
            } else if (Peek() == '<' && !root) {
                root = Element();
            } else {
                // A second element at the top level also ends up here, because root is already
                // set.
                Fail(root ? "text after the root element" : "text before the root element");
            }
        }
        if (Ok() && !root) Fail("no root element");
        // An error after the root element still discards the finished tree.
        if (!Ok()) {
            err = error_;
            return nullptr;
        }
        return root;
    }

private:
    bool Ok() const { return error_.empty(); }
    bool AtEnd() const { return pos_ >= t_.size(); }
    char Peek() const { return AtEnd() ? '\0' : t_[pos_]; }
    bool Skip(const char *s) {
        size_t n = std::strlen(s);
        // Near the end of the text compare sees fewer than n characters and reports a difference.
        // It would throw if pos_ were beyond the end, so pos_ must stay at or below t_.size().
        if (t_.compare(pos_, n, s) != 0) return false;
        pos_ += n;
        return true;
    }
    void SkipSpace() {
        while (!AtEnd() && std::isspace(static_cast<unsigned char>(t_[pos_]))) ++pos_;
    }
    // Counted on from the last position asked for, so that reading a file
    // stays linear; only a step back (an end tag that does not match) counts
    // again from the start.
    int LineAt(size_t p) {
        if (p < linePos_) {
            linePos_ = 0;
            line_ = 1;
        }
        for (; linePos_ < p && linePos_ < t_.size(); ++linePos_) line_ += t_[linePos_] == '\n';
        return line_;
    }
    void Fail(const std::string &what) {
        // The first error is kept; failures that follow while the calls return do not replace it.
        if (!Ok()) return;
        size_t p = pos_ < t_.size() ? pos_ : t_.size();
        // The search starts before p, so an error at a newline belongs to the line it ends. In
        // "<a>\n <b" position 5 follows the newline at 3, which gives column 5 - 4 + 1 = 2.
        // Columns count bytes, not characters.
        size_t nl = p == 0 ? std::string::npos : t_.rfind('\n', p - 1);
        size_t col = p - (nl == std::string::npos ? 0 : nl + 1) + 1;
        error_ = "line " + std::to_string(LineAt(p)) + ", column " + std::to_string(col) + ": " + what;
        pos_ = t_.size();
    }
    void SkipPast(const char *end, const char *what) {
        size_t p = t_.find(end, pos_);
        if (p == std::string::npos) return Fail(what);
        pos_ = p + std::strlen(end);
    }
    static bool NameChar(char c) {
        // Bytes from 0x80 up are accepted so that UTF-8 names pass without being decoded.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
               c == ':' || static_cast<unsigned char>(c) >= 0x80;
    }
    std::string Name(const char *what) {
        size_t start = pos_;
        while (!AtEnd() && NameChar(t_[pos_])) ++pos_;
        // After a failure the returned string is not a name, as Fail has moved pos_; callers stop
        // because Ok() is false.
        if (start == pos_) Fail(std::string("expected ") + what);
        return t_.substr(start, pos_ - start);
    }
    void Attributes(XmlNode &n) {
        while (Ok()) {
            size_t before = pos_;
            SkipSpace();
            // The closing characters and the end of the text are left for Element to judge.
            if (Peek() == '>' || Peek() == '/' || AtEnd()) return;
            // No space was skipped, as in a="1"b="2".
            if (before == pos_) return Fail("expected white space before an attribute");
            std::string name = Name("an attribute name");
            SkipSpace();
            if (!Skip("=")) return Fail("expected '=' after attribute '" + name + "'");
            SkipSpace();
            char q = Peek();
            if (q != '"' && q != '\'') return Fail("attribute '" + name + "' needs a quoted value");
            // The increment steps over the opening quote, so the value starts at pos_. It is
            // stored as written, with entities such as &amp; not decoded.
            size_t end = t_.find(q, ++pos_);
            if (end == std::string::npos) return Fail("attribute '" + name + "' has no closing quote");
            n.attrs.emplace_back(name, t_.substr(pos_, end - pos_));
            pos_ = end + 1;
        }
    }
    void Content(XmlNode &n) {
        while (Ok()) {
            size_t lt = t_.find('<', pos_);
            if (lt == std::string::npos) {
                pos_ = t_.size();
                return Fail("element <" + n.name + "> (line " + std::to_string(n.line) + ") is not closed");
            }
            pos_ = lt;
            if (Skip("</")) {
                std::string name = Name("an element name");
                SkipSpace();
                if (name != n.name) {
                    // Going back to the '<' makes the error point at the start of the end tag
                    // instead of after its name.
                    pos_ = lt;
                    return Fail("</" + name + "> closes <" + n.name + "> of line " + std::to_string(n.line));
                }
                if (!Skip(">")) Fail("expected '>'");
                return;
            }
            if (Skip("<!--")) {
                SkipPast("-->", "comment without '-->'");
            } else if (Skip("<![CDATA[")) {
                // CDATA is skipped as a whole, since a '<' inside it is not a tag.
                SkipPast("]]>", "CDATA without ']]>'");
            } else if (Skip("<?")) {
                SkipPast("?>", "'<?' without '?>'");
            } else {
                // The other forms that begin with '<' have been tried by now, so this must be a
                // child's start tag.
                std::unique_ptr<XmlNode> child = Element();
                if (child) n.children.push_back(std::move(child));
            }
        }
    }
    std::unique_ptr<XmlNode> Element() {
        auto n = std::make_unique<XmlNode>();
        // The line is taken before the tag is read, so that messages about an unclosed element
        // name where it began.
        n->line = LineAt(pos_);
        Skip("<");
        n->name = Name("an element name");
        Attributes(*n);
        if (!Ok()) return nullptr;
        if (Skip("/>")) return n;
        if (!Skip(">")) {
            Fail("expected '>' or '/>' to end <" + n->name + ">");
            return nullptr;
        }
        Content(*n);
        // A node whose content failed is dropped together with the children read so far.
        return Ok() ? std::move(n) : nullptr;
    }

    const std::string &t_;
    size_t pos_ = 0;
    size_t linePos_ = 0;  // LineAt's count covers t_[0, linePos_)
    int line_ = 1;
    std::string error_;
};

}  // namespace

// err is written only on failure, so callers should test the returned pointer.
std::unique_ptr<XmlNode> ParseXmlText(const std::string &text, std::string &err) {
    Scanner s(text);
    return s.Document(err);
}

}  // namespace hmihost
