// An invariant the fuzz targets hold their code to.
#pragma once

#include <cstdio>
#include <cstdlib>

// A broken invariant is named on standard error and aborts, so that the
// fuzzer keeps the input that broke it; target names the fuzz target.
inline void FuzzCheck(const char *target, bool ok, const char *what) {
    if (ok) return;
    std::fprintf(stderr, "%s fuzz: %s\n", target, what);
    std::abort();
}
