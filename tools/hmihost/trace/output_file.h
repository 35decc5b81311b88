// The files a tool writes for its user (traces, the prompt's history),
// opened so that they cannot be turned against that user: a symbolic link
// put in the file's place is never followed (its target is never truncated
// or replaced), and only a regular file is written (a FIFO with no reader or
// a device is refused at once, with the reason, instead of hanging).
#pragma once

#include <cstdio>
#include <string>

namespace hmihost {

// path opened to be written from its start (created, or truncated once it
// is known to be a regular file); null with why.
FILE *OpenOutputFile(const std::string &path, std::string &why);

// path's contents replaced by text through a new file beside it, renamed
// over it: a symbolic link at path is replaced, not followed, and the file
// is readable by its owner only. false with why.
bool ReplaceFileContents(const std::string &path, const std::string &text, std::string &why);

}  // namespace hmihost
