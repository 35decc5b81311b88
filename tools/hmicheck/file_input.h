// Reading the tool's input files: only regular files, and only up to a size
// that such a file can sensibly have. A directory, a FIFO, a device such as
// /dev/zero or a socket is refused at once, without waiting for a writer
// and without reading an endless stream.
#pragma once

#include <cstddef>
#include <string>

namespace hmicheck {

// Generous bounds: a protocol file of 100,000 definitions is about 25 MB.
constexpr size_t kProtocolFileLimit = size_t{256} << 20;
constexpr size_t kScriptFileLimit = size_t{16} << 20;

// The whole file into text. False with err saying why ("'x' is a directory,
// not a file", "'x' is larger than 16 MiB", "cannot open 'x'").
bool ReadRegularFile(const std::string &path, size_t limit, std::string &text, std::string &err);

// What a non-regular file is, or "" for a regular file or one that is not
// there: "a directory", "a FIFO", "a device", "not a regular file". Does not
// open the file.
std::string NonRegularKind(const std::string &path);

}  // namespace hmicheck
