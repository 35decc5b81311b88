// `--check`: what the driver will silently make of a protocol file. The
// driver accepts almost anything and reports nothing, so a typo shows only as
// a value that never arrives; this reads the file the driver would choose,
// builds its definitions with the driver's own loader steps, and names every
// place where the driver will ignore, cut or reinterpret what was written.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace hmicheck {

struct CheckFinding {
    int line = 0;
    std::string text;  // what is wrong and what the driver does instead
};

struct CheckReport {
    std::string path;  // the file the driver reads
    std::string error; // set when the file cannot be read or the driver refuses it
    int definitions = 0;
    std::vector<CheckFinding> findings;  // in line order
};

CheckReport CheckProtocol(const std::string &protocolDir, int32_t openSet);

// "path:line: text" per finding and a summary line; answers the exit status:
// 0 clean, 1 warnings, 2 the file cannot be read.
int PrintCheckReport(const CheckReport &r, std::ostream &out, std::ostream &err);

}  // namespace hmicheck
