/*
 * Explains a failed start in one line of text. DiagnoseStart tests the directory string, then the
 * files on disk, and only then loads the source and passes it to DiagnoseSource. That function
 * tries the load error, the encoding and XML reading, and the element structure, in that order.
 * The first cause found is returned, so a later step can rely on the earlier ones having found
 * nothing.
 */
#include "tools/hmicheck/diagnose.h"

#include <filesystem>

#include "tools/hmicheck/file_input.h"

namespace hmicheck {

namespace {

const char kCanOpen[] = "CanOpenInfo.xml";
const char kUser[] = "UserProtoInfo.xml";

#if defined(_WIN32)
char PathSeparator() { return '\\'; }
#else
char PathSeparator() { return '/'; }
#endif

// A '/' counts on either platform, a backslash only where PathSeparator returns it; an empty
// string has no separator.
bool EndsWithSeparator(const std::string &d) {
    return !d.empty() && (d.back() == '/' || d.back() == PathSeparator());
}

std::string Line(const XmlElement *e) { return "line " + std::to_string(e->at.line); }

// The root has depth 0, so <CANOpen> is at 1, <Frame> at 2 and a set at 3, which is what Structure
// tells apart.
int Depth(const XmlElement *e) {
    int d = 0;
    for (; e->parent; e = e->parent) ++d;
    return d;
}

// Where the driver's own walk stopped short of a set with definitions.
std::string Structure(const ProtoSource &src, int32_t openSet) {
    const XmlElement *root = src.xml.root;
    if (!root || root->children.empty()) {
        std::string why = "holds no element under a root that the driver reads";
        if (src.xml.stoppedEarly) why += ": its reader stops at " + PlaceText(src.xml.stop) + ", " + src.xml.stopWhy;
        return why;
    }
    if (!src.walk.sawCanOpen) return "has no <CANOpen> element under its root <" + Shorten(root->name) + ">";
    // The element the walk ended on; its depth tells which level lacked the child that had to come
    // next.
    const XmlElement *at = src.walk.at;
    if (!at) return "cannot be followed by the tool the way the driver reads it";
    int depth = Depth(at);
    if (depth == 1) return "<CANOpen> (" + Line(at) + ") must begin with a <Frame> element";
    if (depth == 2 && at->name != "Frame")
        return "<CANOpen> (" + Line(at->parent) + ") must begin with a <Frame> element";
    if (depth == 2) return "<Frame> (" + Line(at) + ") must begin with an <OpenSet> element";
    // Only the first child of <Frame> is held to the name OpenSet here; a later one gets the
    // message about missing definitions.
    bool first = at->parent->children[0] == at;
    if (first && at->name != "OpenSet")
        return "<Frame> (" + Line(at->parent) + ") must begin with an <OpenSet> element";
    return "the chosen <" + Shorten(at->name) + "> (" + Line(at) +
           (src.canOpen ? ", selector " + std::to_string(openSet) : std::string()) +
           ") holds no <Open> frame definition";
}

std::string Reading(const ProtoSource &src) {
    const XmlRead &x = src.xml;
    if (!src.encoding.refusal.empty()) return src.encoding.refusal;
    if (x.status == 0) return "";
    std::string stop = PlaceText(x.stop) + (x.stopWhy.empty() ? "" : ": " + x.stopWhy);
    if (x.malformedWhy.empty()) return "cannot be read by the driver's reader, " + stop;
    // The first XML error and the place where the driver's reader stops can differ, so the second
    // is added only when its line or column is another.
    std::string why = "is not well-formed XML, " + PlaceText(x.malformed) + ": " + x.malformedWhy;
    if (x.stop.line != x.malformed.line || x.stop.column != x.malformed.column)
        why += "; the driver's reader gives up at " + stop;
    return why;
}

}  // namespace

std::string DiagnoseSource(const ProtoSource &src, int32_t openSet) {
    if (!src.error.empty()) return src.error;
    std::string why = Reading(src);
    // A non-null list means definitions were loaded, so the structure is not questioned and the
    // answer stays "".
    if (why.empty() && !src.walk.list) why = Structure(src, openSet);
    return why.empty() ? "" : "'" + src.path + "' " + why;
}

std::string DiagnoseStart(const std::string &dir, int32_t openSet) {
    namespace fs = std::filesystem;
    // With an error_code the filesystem calls do not throw on a failed query.
    std::error_code ec;
    if (dir.empty()) return "no protocol directory given (use --dir DIR/)";
    // One separator is cut for the disk tests; "/" becomes empty by this, which is why the tests
    // put "/" back.
    std::string bare = EndsWithSeparator(dir) ? dir.substr(0, dir.size() - 1) : dir;
    if (!fs::exists(bare.empty() ? "/" : bare, ec))
        return "protocol directory '" + dir + "' does not exist";
    if (!fs::is_directory(bare.empty() ? "/" : bare, ec))
        return "protocol directory '" + dir + "' is not a directory";
    // File names are appended to dir as it stands, so "conf" would give "confCanOpenInfo.xml".
    if (!EndsWithSeparator(dir)) {
        return "protocol directory '" + dir + "' lacks its trailing separator: the driver looked for '" +
               dir + kCanOpen + "' and '" + dir + kUser + "'; pass '" + dir + PathSeparator() + "'";
    }
    std::string canOpenPath = dir + kCanOpen, userPath = dir + kUser;
    if (!fs::exists(canOpenPath, ec) && !fs::exists(userPath, ec))
        return std::string("neither ") + kCanOpen + " nor " + kUser + " found in '" + dir + "'";
    ProtoSource src;
    LoadProtoSource(dir, openSet, src);
    // The file exists yet was not taken as the source. A directory or FIFO of that name is
    // excluded here and left to DiagnoseSource.
    if (!src.canOpen && fs::exists(canOpenPath, ec) && !fs::exists(userPath, ec) && NonRegularKind(canOpenPath).empty())
        return "cannot read '" + canOpenPath + "' and there is no " + kUser + " beside it";
    std::string why = DiagnoseSource(src, openSet);
    if (!why.empty()) {
        if (!src.canOpen) return why + " (there is no " + kCanOpen + ", so the driver read " + kUser + ")";
        if (fs::exists(userPath, ec)) return why + " (" + kCanOpen + " is read whenever present; " + kUser + " is not)";
        return why;
    }
    // Reached only when the tool's own load did find definitions, so the text can name only causes
    // outside what it checked.
    return "the driver refused '" + src.path +
           "' although it looks well-formed (an element the driver does not accept, memory short, "
           "or a driver already running in this process)";
}

}  // namespace hmicheck
