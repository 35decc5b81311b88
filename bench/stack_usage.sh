#!/bin/sh
# The stack frames of the request paths as the compiler sizes them
# (g++ -fstack-usage, release flags): builds the driver's libraries into
# build/stack-usage and lists the largest frames of request/ and can/.
#   bench/stack_usage.sh [count]     the count largest (default 20)
# bench_request_stack measures the whole depth of each kind of request.
set -eu
cd "$(dirname "$0")/.."
count=${1:-20}
tree=build/stack-usage
cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-fstack-usage >/dev/null
cmake --build "$tree" -j "${JOBS:-8}" --target hmican_driver >/dev/null
# Lines read "path/file:line:col:function<TAB>bytes<TAB>kind"; a compiler's
# clone of a function shows as a number before its arguments.
find "$tree/request" "$tree/can" -name '*.su' -exec cat {} + |
    sed -E 's|^([^:]*/)?([^/:]+):([0-9]+):[0-9]+:(.*)\t([0-9]+)\t(.*)$|\5\t\4  (\2:\3, \6)|' |
    sort -rn | head -n "$count" | awk -F'\t' '{ printf "%7d  %s\n", $1, $2 }'
