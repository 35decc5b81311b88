#!/bin/sh
# Builds every preset and runs its tests: native (ASan+UBSan), tsan, linux32,
# win32 (under Wine), release and fuzz (clang: the XML fuzz target replays
# its corpus). Exits non-zero on the first failure.
#   scripts/test-all.sh              all presets
#   scripts/test-all.sh native tsan  only these
#
# The tests of one preset run while the next preset builds. Tests spend much
# of their time waiting for frames, answers and timeouts; the build takes that
# time at idle priority (SCHED_IDLE, or nice 19 where that is refused), so it
# never delays a test that has something to do, and timing-sensitive tests see
# the CPUs as if they ran alone. The order puts the longest test runs
# (release's virtual machine, win32 under Wine) beside the longest builds. A
# preset's test output is printed when its tests end, in one piece.
set -eu
cd "$(dirname "$0")/.."

PRESETS=${*:-native release tsan win32 linux32 fuzz}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# The packages these presets need; installs only what is missing.
scripts/setup.sh $PRESETS

if chrt --idle 0 true 2>/dev/null; then
    idle() { chrt --idle 0 "$@"; }
else
    idle() { nice -n 19 "$@"; }
fi

start=$(date +%s)
elapsed() { echo "$(( $(date +%s) - start )) s"; }

# A build folder configured by another generator is configured afresh.
configure() {
    cache=build/$1/CMakeCache.txt
    fresh=""
    if [ -f "$cache" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$cache"; then fresh=--fresh; fi
    idle cmake --preset "$1" $fresh >/dev/null
}

testing=""    # the preset whose tests run in the background
tests_pid=""
trap '[ -z "$tests_pid" ] || kill "$tests_pid" 2>/dev/null || true' EXIT

# Waits for the tests in the background, prints their output, stops on a failure.
finish_tests() {
    [ -n "$testing" ] || return 0
    status=0
    wait "$tests_pid" || status=$?
    tests_pid=""
    echo "=== $testing: tests ==="
    cat "build/$testing/test-all.log"
    if [ "$status" -ne 0 ]; then
        echo "=== $testing: tests failed ($(elapsed))" >&2
        exit "$status"
    fi
    echo "=== $testing: tests passed ($(elapsed))"
    testing=""
}

for preset in $PRESETS; do
    echo "=== $preset: build ($(elapsed)) ==="
    configure "$preset"
    idle cmake --build --preset "$preset" -j "$JOBS"
    echo "=== $preset: built ($(elapsed))"
    finish_tests
    ctest --preset "$preset" -j "$JOBS" >"build/$preset/test-all.log" 2>&1 &
    tests_pid=$!
    testing=$preset
done
finish_tests
echo "all presets passed: $PRESETS ($(elapsed))"
