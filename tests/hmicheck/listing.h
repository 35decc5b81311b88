// A check report as the tests print it when an expectation fails: one
// "line: text" per finding, then the report's error.
#pragma once

#include <sstream>
#include <string>

#include "tools/hmicheck/proto_check.h"

inline std::string Listing(const hmicheck::CheckReport &r) {
    std::ostringstream s;
    for (const hmicheck::CheckFinding &f : r.findings) s << f.line << ": " << f.text << "\n";
    return s.str() + r.error;
}
