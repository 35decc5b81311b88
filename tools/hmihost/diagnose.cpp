#include "tools/hmihost/diagnose.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tools/hmihost/dyn_lib.h"
#include "tools/hmihost/text_input.h"
#include "tools/hmihost/xml_check.h"

namespace hmihost {

namespace {

const char kCanOpen[] = "CanOpenInfo.xml";
const char kUser[] = "UserProtoInfo.xml";

bool EndsWithSeparator(const std::string &d) {
    return !d.empty() && (d.back() == '/' || d.back() == PathSeparator());
}

const XmlNode *FirstChild(const XmlNode &n) { return n.children.empty() ? nullptr : n.children[0].get(); }

// The set the driver reads: the first child of <Frame> whose first attribute
// equals the selector in CANopen mode, else the last one; the first in
// user-protocol mode.
const XmlNode *ChosenSet(const XmlNode &frame, bool canOpen, int32_t openSet) {
    if (!canOpen) return FirstChild(frame);
    for (const auto &c : frame.children)
        if (!c->attrs.empty() && std::strtol(c->attrs[0].second.c_str(), nullptr, 10) == openSet)
            return c.get();
    return frame.children.back().get();
}

std::string CheckStructure(const XmlNode &root, bool canOpen, int32_t openSet) {
    const XmlNode *co = nullptr;
    for (const auto &c : root.children)
        if (c->name == "CANOpen" && !co) co = c.get();
    if (!co) return "has no <CANOpen> element under its root <" + root.name + ">";
    const XmlNode *frame = FirstChild(*co);
    if (!frame || frame->name != "Frame")
        return "<CANOpen> (line " + std::to_string(co->line) + ") must begin with a <Frame> element";
    const XmlNode *set = FirstChild(*frame);
    if (!set || set->name != "OpenSet")
        return "<Frame> (line " + std::to_string(frame->line) + ") must begin with an <OpenSet> element";
    set = ChosenSet(*frame, canOpen, openSet);
    if (set->children.empty())
        return "the chosen <" + set->name + "> (line " + std::to_string(set->line) +
               (canOpen ? ", selector " + std::to_string(openSet) : std::string()) +
               ") holds no <Open> frame definition";
    return "";
}

std::string DiagnoseFile(const std::string &path, bool canOpen, int32_t openSet) {
    std::string text, err;
    if (!ReadWholeFile(path, text)) return "cannot read '" + path + "'";
    std::unique_ptr<XmlNode> root = ParseXmlText(text, err);
    if (!root) return "'" + path + "' is not well-formed XML, " + err;
    std::string why = CheckStructure(*root, canOpen, openSet);
    if (!why.empty()) return "'" + path + "' " + why;
    return "";
}

}  // namespace

std::string DiagnoseStart(const std::string &dir, int32_t openSet) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (dir.empty()) return "no protocol directory given (use --dir DIR/)";
    std::string bare = EndsWithSeparator(dir) ? dir.substr(0, dir.size() - 1) : dir;
    if (!fs::exists(bare.empty() ? "/" : bare, ec))
        return "protocol directory '" + dir + "' does not exist";
    if (!fs::is_directory(bare.empty() ? "/" : bare, ec))
        return "protocol directory '" + dir + "' is not a directory";
    if (!EndsWithSeparator(dir)) {
        return "protocol directory '" + dir + "' lacks its trailing separator: the driver looked for '" +
               dir + kCanOpen + "' and '" + dir + kUser + "'; pass '" + dir + PathSeparator() + "'";
    }
    std::string canOpenPath = dir + kCanOpen, userPath = dir + kUser;
    bool canOpen = std::ifstream(canOpenPath, std::ios::binary).good();
    if (!canOpen && !fs::exists(userPath, ec)) {
        if (fs::exists(canOpenPath, ec))
            return "cannot read '" + canOpenPath + "' and there is no " + kUser + " beside it";
        return std::string("neither ") + kCanOpen + " nor " + kUser + " found in '" + dir + "'";
    }
    std::string why = DiagnoseFile(canOpen ? canOpenPath : userPath, canOpen, openSet);
    if (!why.empty()) {
        if (!canOpen) return why + " (there is no " + kCanOpen + ", so the driver read " + kUser + ")";
        if (fs::exists(userPath, ec)) return why + " (" + kCanOpen + " is read whenever present; " + kUser + " is not)";
        return why;
    }
    return "the driver refused '" + (canOpen ? canOpenPath : userPath) +
           "' although it looks well-formed (an element the driver does not accept, memory short, "
           "or a driver already running in this process)";
}

}  // namespace hmihost
