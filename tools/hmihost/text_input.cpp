/*
 * Reads a file's bytes unchanged into a string, and splits a line into words at white space.
 */
#include "tools/hmihost/text_input.h"

#include <fstream>
#include <sstream>

namespace hmihost {

bool ReadWholeFile(const std::string &path, std::string &text) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    text = s.str();
    return true;
}

std::vector<std::string> LineWords(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) {
        // A '#' inside a word does not stop the loop: "a#b #c" gives "a#b".
        if (w[0] == '#') break;
        out.push_back(w);
    }
    return out;
}

}  // namespace hmihost
