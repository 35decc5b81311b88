// Reading the tool's input: whole files, and the words of a command or rule
// line, where '#' at the start of a word starts a comment.
#pragma once

#include <string>
#include <vector>

namespace hmihost {

// The file's bytes as they stand; false (with the reason in err) when it
// cannot be read, is not a regular file (a directory, a FIFO, /dev/zero) or
// is larger than a script or simulation file can sensibly be.
bool ReadWholeFile(const std::string &path, std::string &text, std::string *err = nullptr);

// The white-space separated words of line up to a word starting with '#';
// a '#' inside a word ("2#CDATA:W1") is part of it.
std::vector<std::string> LineWords(const std::string &line);

}  // namespace hmihost
