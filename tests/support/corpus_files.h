// The files of a fuzz corpus, for the tests that replay it through a fuzz
// target's body on every preset.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace host {

// Each regular file of the directory with its bytes.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> CorpusFiles(const char *dir) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(entry.path().string(),
                           std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    return files;
}

}  // namespace host
