#!/bin/sh
# The set-up script's decisions, against fake dpkg-query, dpkg, apt-get, sudo
# and id on PATH: which packages count as missing, what it runs, and what it
# says when it cannot install.
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# Fakes: $work/installed lists installed packages; every command run is
# appended to $work/log; FAKE_UID is the uid that id reports.
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/bin/sh
pkg=$(eval echo \$$#)
grep -qx "$pkg" "$FAKE_DIR/installed" && printf 'install ok installed' && exit 0
printf 'unknown ok not-installed'; exit 1
FAKE
cat >"$work/bin/dpkg" <<'FAKE'
#!/bin/sh
[ "$1" = --print-foreign-architectures ] && { cat "$FAKE_DIR/arches"; exit 0; }
echo "dpkg $*" >>"$FAKE_DIR/log"
FAKE
cat >"$work/bin/apt-get" <<'FAKE'
#!/bin/sh
echo "apt-get $* (DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-})" >>"$FAKE_DIR/log"
FAKE
cat >"$work/bin/sudo" <<'FAKE'
#!/bin/sh
echo "sudo $1" >>"$FAKE_DIR/log"
exec "$@"
FAKE
cat >"$work/bin/id" <<'FAKE'
#!/bin/sh
echo "$FAKE_UID"
FAKE
chmod +x "$work/bin/"*
export FAKE_DIR="$work"

# Every package of every job, so a case can take some away.
all_pkgs="cmake g++ ninja-build googletest libgtest-dev libedit-dev nlohmann-json3-dev python3-can can-utils
g++-multilib libedit-dev:i386 g++-mingw-w64-i686 wine wine32:i386 libbenchmark-dev libpugixml-dev qemu-system-x86 busybox-static cpio
tshark iproute2 python3-msgpack python3-canmatrix clang libclang-rt-14-dev"

# run_case NAME UID ARCHES "missing pkgs" "with sudo?" JOBS...
run_case() {
    name=$1 uid=$2 arches=$3 absent=$4 sudo=$5
    shift 5
    : >"$work/log"
    printf '%s\n' $arches >"$work/arches"
    printf '%s\n' $all_pkgs | grep -vxF "$(printf '%s\n' $absent)" >"$work/installed"
    path="$work/bin:/usr/bin:/bin"
    if [ "$sudo" = no ]; then
        mkdir -p "$work/nosudo"
        for f in "$work/bin/"*; do [ "$(basename "$f")" = sudo ] || ln -sf "$f" "$work/nosudo/"; done
        path="$work/nosudo:/usr/bin:/bin"
        # /usr/bin may hold a real sudo: hide it behind a PATH without it.
        mkdir -p "$work/sys"
        for c in sh grep cat mktemp rm printf echo sort env basename; do
            p=$(command -v $c 2>/dev/null) && ln -sf "$p" "$work/sys/$c"
        done
        path="$work/nosudo:$work/sys"
    fi
    out=$(PATH="$path" FAKE_UID=$uid sh "$script" "$@" 2>&1)
    status=$?
}

expect() {  # expect NAME CONDITION-TEXT RESULT(0 ok)
    if [ "$3" -ne 0 ]; then
        echo "FAIL $1: $2"; echo "  status $status, output:"; echo "$out" | sed 's/^/    /'
        echo "  log:"; sed 's/^/    /' "$work/log"; fail=1
    fi
}
logged() { grep -q -- "$1" "$work/log"; }
count() { grep -c -- "$1" "$work/log"; }

# 1. Everything present: nothing runs, nothing is said.
run_case present 0 i386 "" yes all
expect present "status 0" $status
expect present "no command run" "$( [ -s "$work/log" ] && echo 1 || echo 0)"
expect present "silent" "$( [ -z "$out" ] && echo 0 || echo 1)"

# 2. As root, two packages of the demo and one of another job missing: only
#    the demo's are installed, after one update, noninteractively.
run_case demo-root 0 "" "cmake ninja-build tshark" yes demo
expect demo-root "status 0" $status
expect demo-root "one update" "$( [ "$(count 'apt-get update')" -eq 1 ] && echo 0 || echo 1)"
expect demo-root "installs exactly cmake ninja-build" "$(logged 'install -y -q --no-install-recommends cmake ninja-build (DEBIAN_FRONTEND=noninteractive)' && echo 0 || echo 1)"
expect demo-root "no tshark" "$(logged tshark && echo 1 || echo 0)"
expect demo-root "no architecture added" "$(logged 'add-architecture' && echo 1 || echo 0)"
expect demo-root "says what and why" "$(echo "$out" | grep -q '^setup: installing cmake ninja-build (the compiler and build tools)$' && echo 0 || echo 1)"

# 3. A 32-bit package missing without the i386 architecture: it is added
#    first; with it already there, it is not added again.
run_case wine-arch 0 "" "wine32:i386" yes win32
expect wine-arch "architecture added" "$(logged 'dpkg --add-architecture i386' && echo 0 || echo 1)"
expect wine-arch "wine32 installed" "$(logged 'no-install-recommends wine32:i386' && echo 0 || echo 1)"
run_case wine-arch-present 0 i386 "wine32:i386" yes win32
expect wine-arch-present "architecture not added again" "$(logged 'add-architecture' && echo 1 || echo 0)"

# 4. A native preset does not want the cross compiler.
run_case native-only 0 "" "g++-mingw-w64-i686" yes native tsan
expect native-only "nothing to install" "$( [ -s "$work/log" ] && echo 1 || echo 0)"

# 5. Not root, with sudo: through sudo.
run_case user-sudo 1000 i386 "clang" yes fuzz
expect user-sudo "update through sudo" "$(logged 'sudo apt-get' && echo 0 || echo 1)"
expect user-sudo "clang installed" "$(logged 'no-install-recommends clang' && echo 0 || echo 1)"

# 6. Not root, no sudo: the exact line, status 1, nothing run.
run_case user-nosudo 1000 i386 "cmake g++-multilib" no linux32
expect user-nosudo "status 1" "$( [ $status -eq 1 ] && echo 0 || echo 1)"
expect user-nosudo "nothing run" "$( [ -s "$work/log" ] && echo 1 || echo 0)"
expect user-nosudo "prints the command" "$(echo "$out" | grep -qF 'apt-get install -y --no-install-recommends cmake g++-multilib' && echo 0 || echo 1)"

# 7. An unknown job is a usage error.
run_case bad-job 0 i386 "" yes nosuchjob
expect bad-job "status 2" "$( [ $status -eq 2 ] && echo 0 || echo 1)"

[ $fail -eq 0 ] && echo "setup decisions: all cases passed"
exit $fail
