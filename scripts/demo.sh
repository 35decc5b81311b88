#!/bin/sh
# The demo: builds the driver, the virtual CAN bus and the hmihost tool
# (release preset), then runs the demo session of examples/demo/ against
# simulated devices and prints what happens on the bus.
#   HMICAN_DEMO_BUILD=DIR   build directory (default build/release)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HMICAN_DEMO_BUILD:-$root/build/release}
demo=$root/examples/demo

jobs=$(nproc 2>/dev/null || echo 2)

# The compiler, cmake and ninja, installed where they are missing.
"$root/scripts/setup.sh" demo || exit 2

mkdir -p "$build"
echo "== Configuring the release build in $build"
# A build folder that another generator configured is configured afresh.
fresh=""
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt"; then
    fresh=--fresh
fi
cmake --preset release $fresh -S "$root" -B "$build" >"$build/demo-configure.log" 2>&1 ||
    { cat "$build/demo-configure.log"; exit 2; }
echo "== Building what the packages ship: hmihost, hmisim, the driver (libhmican.so) and the bus (libcanadapter.so) with $jobs jobs"
# One line per finished part, so a first build (about half a minute on two
# cores) shows that it moves; the whole output stays in the log.
{ cmake --build "$build" --target hmican_shipped -j "$jobs" 2>&1
  echo $? >"$build/demo-build.status"; } |
    tee "$build/demo-build.log" |
    awk '/ Linking / { n = $NF; sub(/.*\//, "", n); if (!seen[n]++) { print "   built " n; fflush() } }'
[ "$(cat "$build/demo-build.status")" = 0 ] || { tail -40 "$build/demo-build.log"; exit 2; }
rm -f "$build/demo-build.status"
rm -f "$build/demo-configure.log" "$build/demo-build.log"

cat <<TEXT

== The demo session
hmihost loads the driver as a panel runtime does, on the protocol file
  examples/demo/UserProtoInfo.xml   a made-up pump controller (node 1) and a node 4 that is off
and simulates the devices on the virtual bus with
  examples/demo/demo.sim            rules: "on FRAME reply FRAME", periodic frames, ...
It runs the commands of examples/demo/demo.hmi. Below, "hmihost>" lines are the commands;
indented lines are the frames on the bus (seconds since the start, who sent it, identifier,
[length] data bytes); "-> 1 ok" / "-> 0 failed" is the driver's answer with the words read.
Halfway a filter leaves the periodic status frame out of the view; at the end "send" puts a
frame of the host's own on the bus in cansend's syntax.
The "Can=can1:" line is the driver's own start-up line.

TEXT

set +e
"$build/bin/hmihost" --dir "$demo/" --sim "$demo/demo.sim" --trace - "$demo/demo.hmi"
status=$?
set -e

echo
case $status in
1) echo "== hmihost ended with status 1: one request answered 0 (node 4, which is switched off)," \
        "as the demo intends."
   echo "   Status 0 means every request answered 1; 2 a usage or start error."
   status=0 ;;
0) echo "== hmihost ended with status 0, although node 4 should not have answered." ; status=1 ;;
*) echo "== hmihost ended with status $status." ;;
esac
echo "Next: examples/README.md explains the protocol file, the commands, the simulation rules,"
echo "--trace FILE (FILE.log a candump log, FILE.asc for python-can and Vector tools, FILE.pcapng for Wireshark),"
echo "--format json for scripts, and the prompt you get when you leave out the script; docs/hmihost.md (man hmihost) lists it all."
exit $status
