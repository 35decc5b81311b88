#!/bin/sh
# Installs the Debian packages that a job needs, and nothing else.
#   scripts/setup.sh demo                 what the demo needs (compiler, cmake, ninja)
#   scripts/setup.sh native win32 ...     what these test presets need
#   scripts/setup.sh all                  every preset
#   scripts/setup.sh --dry-run JOB...     say what would be run, run nothing
# Each package is checked with dpkg-query; only missing ones are installed,
# noninteractively and without recommended packages. apt-get update runs only
# when something is missing, the i386 architecture is added only when a
# 32-bit package is missing. Not root: through sudo, or, without sudo, the
# exact command to run is printed and the script stops with status 1.
# Elsewhere than Debian or Ubuntu it only says what to install by hand.
set -eu

# job | packages | what they are for
TABLE='
demo    | cmake g++ ninja-build                                 | the compiler and build tools
demo    | libedit-dev nlohmann-json3-dev                         | the line editing and JSON of hmihost
build   | cmake g++ ninja-build googletest libgtest-dev         | the compiler, build tools and GoogleTest
build   | libedit-dev nlohmann-json3-dev                         | the line editing and JSON of hmihost
build   | python3-can can-utils                                  | python-can and can-utils, which read the traces back
build   | iproute2                                               | network namespaces for the UDP bus tests (ip)
linux32 | g++-multilib                                           | the 32-bit compiler
linux32 | libedit-dev:i386                                       | the line editing of the 32-bit hmihost
win32   | g++-mingw-w64-i686 wine wine32:i386                    | the Windows cross compiler and Wine to run its tests
release | libbenchmark-dev libpugixml-dev                        | Google Benchmark, and pugixml, the reference of the XML load benchmark
release | qemu-system-x86 busybox-static cpio                    | the virtual machine that has SocketCAN
release | tshark python3-msgpack                                 | Wireshark reading the pcap traces, the UDP bus of python-can
release | python3-canmatrix                                      | canmatrix, which hmiimport reads signal databases with and its tests decode with
fuzz    | clang libclang-rt-14-dev                               | clang and libFuzzer
'

# Which rows of the table a job takes: every test preset builds the tools
# and runs their tests, so it takes the "build" rows as well as its own.
rows_of() {
    case $1 in
    demo) echo demo ;;
    native | tsan) echo build ;;
    linux32 | win32 | release | fuzz) echo "build $1" ;;
    all) echo "build linux32 win32 release fuzz" ;;
    *) echo "setup: unknown job '$1' (demo native tsan linux32 win32 release fuzz all)" >&2
       exit 2 ;;
    esac
}

dry_run=0
if [ "${1:-}" = --dry-run ]; then dry_run=1; shift; fi
[ $# -gt 0 ] || set -- all

wanted_rows=""
for job in "$@"; do wanted_rows="$wanted_rows $(rows_of "$job")"; done

# Missing packages, each once, and the reasons of the rows they come from.
missing=""
reasons=""
add_row() {
    row_missing=""
    for pkg in $2; do
        case " $missing " in *" $pkg "*) continue ;; esac
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed"; then
            row_missing="$row_missing $pkg"
        fi
    done
    [ -n "$row_missing" ] || return 0
    missing="$missing$row_missing"
    reasons="${reasons:+$reasons; }$3"
}

if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "setup: not a Debian or Ubuntu system; install by hand the equivalents of:" >&2
    echo "$TABLE" | while IFS='|' read -r row pkgs why; do
        for r in $wanted_rows; do
            [ "$(echo $row)" = "$r" ] && echo "  $(echo $pkgs)  ($(echo $why))" >&2
        done
    done | sort -u >&2
    exit 0
fi

rows_file=$(mktemp)
trap 'rm -f "$rows_file"' EXIT
echo "$TABLE" >"$rows_file"
while IFS='|' read -r row pkgs why; do
    row=$(echo $row)
    [ -n "$row" ] || continue
    for r in $wanted_rows; do
        [ "$row" = "$r" ] && add_row "$row" "$pkgs" "$(echo $why)" && break
    done
done <"$rows_file"

[ -n "$missing" ] || exit 0
missing=$(echo $missing)

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        sudo=sudo
    else
        echo "setup: missing packages: $missing ($reasons)" >&2
        echo "setup: this needs root; run as root:" >&2
        case " $missing " in *:i386*) echo "  dpkg --add-architecture i386 && apt-get update" >&2 ;; *) echo "  apt-get update" >&2 ;; esac
        echo "  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing" >&2
        exit 1
    fi
fi

echo "setup: installing $missing ($reasons)"
run() {
    if [ $dry_run -eq 1 ]; then echo "would run: $*"; else "$@"; fi
}
case " $missing " in
*:i386*)
    dpkg --print-foreign-architectures | grep -qx i386 || run $sudo dpkg --add-architecture i386 ;;
esac
run $sudo apt-get update -q
run $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
