// A second reading of a protocol file for `--check`: the same lenient subset
// the driver's reader accepts (unquoted values, attributes without white
// space between them, markup skipped up to '>'), but keeping the line of every
// element and attribute and whether a value was quoted, which the driver's
// tree does not record.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace hmihost {

struct ScanAttr {
    std::string name;
    std::string value;  // quoted: decoded; unquoted: the raw text
    bool quoted = false;
    int line = 0;
};

struct ScanNode {
    std::string name;
    int line = 0;
    std::vector<ScanAttr> attrs;
    std::vector<std::unique_ptr<ScanNode>> children;
};

// The root element, or none when the text holds no element.
std::unique_ptr<ScanNode> ScanProtocolText(const std::string &text);

}  // namespace hmihost
