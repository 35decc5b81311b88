/*
 * Runs a program from the test's own directory through a shell pipe, reads its output to the end,
 * then decodes the exit status and splits the text into lines. The argument string goes into the
 * command unchanged, so callers quote paths themselves with the helper here.
 */
#include "tests/e2e/run_tool.h"

#include <cstdio>
#include <sstream>

#include "tools/hmihost/driver/dyn_lib.h"

#if defined(_WIN32)
#define popen _popen
#define pclose _pclose
#else
#include <sys/wait.h>
#endif

std::string SourcePath(const std::string &relative) {
#if defined(_WIN32)
    std::string s = "Z:";
#else
    std::string s;
#endif
    return s.append(HMICAN_SOURCE_DIR).append("/").append(relative);
}

// Built piece by piece: GCC 12 at -O2 raises a false -Wrestrict on
// "literal" + std::string temporaries.
std::string Arg(const std::string &s) { return std::string("\"").append(s).append("\""); }

ToolRun RunTool(const std::string &args, bool withErrors, const std::string &program) {
    const char *errors = withErrors ? " 2>&1" : "";
#if defined(_WIN32)
    // cmd.exe drops the outer quotes of a command line that starts with one.
    std::string cmd = std::string("\"").append(Arg(hmihost::ProgramDir() + program + ".exe"));
    cmd.append(" ").append(args).append(errors).append("\"");
#else
    std::string cmd = Arg(hmihost::ProgramDir() + program);
    cmd.append(" ").append(args).append(errors);
#endif
    ToolRun r;
    FILE *p = popen(cmd.c_str(), "r");
    // Without a pipe the caller gets status -1 and no output; the POSIX decoding below never
    // yields -1.
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int st = pclose(p);
#if defined(_WIN32)
    r.status = st;
#else
    // An exit with 2 gives 2; death by signal 11 gives 128 + 11 = 139, as shells report it.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
#endif
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        r.lines.push_back(line);
    }
    return r;
}
