// Runs the hmihost program that was built beside the test and collects what
// it prints (standard output and error together) and its exit status.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
    int status = -1;
    std::string output;
    std::vector<std::string> lines;  // output split, without '\r'
};

// withErrors false: standard error is not collected (it goes to the test's).
// program: another tool built beside hmihost (hmisim).
ToolRun RunTool(const std::string &args, bool withErrors = true, const std::string &program = "hmihost");
// A path of the source tree as the tool sees it (Wine: on drive Z:).
std::string SourcePath(const std::string &relative);
// A quoted argument.
std::string Arg(const std::string &s);
