// A small XML reader for the tool's own diagnosis of a protocol file that the
// driver refused: it finds where the text stops being well-formed, and keeps
// element names, attributes and lines so the structure can be checked.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hmihost {

struct XmlNode {
    std::string name;
    int line = 0;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<std::unique_ptr<XmlNode>> children;
};

// The root element, or none with err "line L, column C: what".
std::unique_ptr<XmlNode> ParseXmlText(const std::string &text, std::string &err);

}  // namespace hmihost
