#include "tools/hmihost/console/text_input.h"

#include "tools/hmicheck/file_input.h"

#include <sstream>

namespace hmihost {

bool ReadWholeFile(const std::string &path, std::string &text, std::string *err) {
    std::string why;
    bool ok = hmicheck::ReadRegularFile(path, hmicheck::kScriptFileLimit, text, why);
    if (err) *err = why;
    return ok;
}

std::vector<std::string> LineWords(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) {
        if (w[0] == '#') break;
        out.push_back(w);
    }
    return out;
}

}  // namespace hmihost
