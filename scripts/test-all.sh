#!/bin/sh
# Builds every preset and runs its tests: native (ASan+UBSan), tsan, linux32,
# win32 (under Wine), release and fuzz (clang: the XML fuzz target replays
# its corpus). Exits non-zero on the first failure.
#   scripts/test-all.sh              all presets
#   scripts/test-all.sh native tsan  only these
set -eu
cd "$(dirname "$0")/.."

PRESETS=${*:-native tsan linux32 win32 release fuzz}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# The packages these presets need; installs only what is missing.
scripts/setup.sh $PRESETS

for preset in $PRESETS; do
    echo "=== $preset ==="
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$JOBS"
    if [ "$preset" = win32 ]; then
        # Create the Wine prefix once, quietly, before tests start in parallel.
        WINEPREFIX="$PWD/build/win32/wineprefix" WINEDEBUG=-all wineboot -i >/dev/null 2>&1 || true
    fi
    ctest --preset "$preset" -j "$JOBS"
done
echo "all presets passed: $PRESETS"
