#!/bin/sh
# Boots Debian's own kernel in qemu (no KVM needed) with a small initramfs that
# has SocketCAN (vcan) and runs the SocketCAN tests, or the benchmarks, inside.
#
#   tests/vm/run-vm.sh [--bench] [--bin DIR] [--cache DIR] [--work DIR] [--proto DIR]
#                      [--j1939 DIR]
#
#   --bench      run the benchmarks instead of the tests
#   --bin DIR    the built programs (build/release/bin): sc_vm_test and
#                sc_vm_test32 (static), sc_vm_peer (static), hmihost with
#                libhmican.so and libcanadapter.so; for --bench also
#                sc_vm_bench (static) and sc_vm_bench_read
#   --cache DIR  where the kernel and its CAN modules are kept between runs
#                (build/release/vm-cache; downloaded once with apt-get download)
#   --work DIR   scratch room for the initramfs (build/release/vm-work)
#   --proto DIR  the protocol directory the driver runs on (examples/demo)
#   --j1939 DIR  the protocol directory of the J1939 run (examples/j1939); its
#                peers are can-utils' testj1939 and cansend from the host,
#                and tshark on the host reads the trace the run writes
#
# Exit status: 0 passed, 1 failed, 77 skipped (a line "skipped: why" says why:
# no qemu, no busybox, no kernel package to be had). The machine reports its
# verdict by writing to qemu's isa-debug-exit port: qemu then exits with
# (byte << 1) | 1, so 1 is a pass and 3 a fail. A kernel panic or a crash
# ends qemu with 0 and a hang runs into the time-out: both are failures.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bin="" cache="" work="" proto="" j1939="" mode=test
while [ $# -gt 0 ]; do
    case $1 in
    --bin) bin=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --proto) proto=$2; shift 2 ;;
    --j1939) j1939=$2; shift 2 ;;
    --bench) mode=bench; shift ;;
    *) echo "run-vm: unknown argument '$1'" >&2; exit 2 ;;
    esac
done
# Without options: the release build of this checkout and the demo's pump.
tree=$(cd "$here/../.." && pwd)
: "${bin:=$tree/build/release/bin}" "${cache:=$tree/build/release/vm-cache}"
: "${work:=$tree/build/release/vm-work}" "${proto:=$tree/examples/demo}"
: "${j1939:=$tree/examples/j1939}"

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "run-vm: FAILED: $*"; exit 1; }

command -v qemu-system-x86_64 >/dev/null 2>&1 || skip "no qemu-system-x86_64 (package qemu-system-x86)"
command -v cpio >/dev/null 2>&1 || skip "no cpio (package cpio)"
busybox=""
for b in /bin/busybox /usr/bin/busybox; do
    if [ -x "$b" ] && ! ldd "$b" >/dev/null 2>&1; then busybox=$b; break; fi
done
[ -n "$busybox" ] || skip "no statically linked busybox (package busybox-static)"

# ---- kernel and modules, fetched once --------------------------------------
# Only the kernel image and the CAN modules are kept (a few MB of the 70 MB
# package). The version chosen is the one linux-image-amd64 depends on now.
modules="drivers/net/can/dev/can-dev.ko drivers/net/can/vcan.ko net/can/can.ko net/can/can-raw.ko
drivers/net/can/slcan/slcan.ko net/can/j1939/can-j1939.ko"
kernel_dir="$cache/kernel"
fetch_kernel() {
    command -v apt-get >/dev/null 2>&1 || skip "no apt-get to download a kernel package"
    pkg=$(apt-cache depends linux-image-amd64 2>/dev/null |
          awk '/Depends: linux-image-[0-9]/{print $2; exit}')
    [ -n "$pkg" ] || skip "no kernel package obtainable (apt-cache knows no linux-image-amd64; apt-get update?)"
    dl="$cache/download.$$"
    rm -rf "$dl" && mkdir -p "$dl"
    (cd "$dl" && apt-get download "$pkg" >/dev/null 2>&1) ||
        { rm -rf "$dl"; skip "no kernel package obtainable (apt-get download $pkg failed)"; }
    (cd "$dl" && dpkg-deb --fsys-tarfile ./*.deb | tar -x --wildcards './boot/vmlinuz-*' \
        './lib/modules/*/kernel/drivers/net/can/*' './lib/modules/*/kernel/net/can/*') ||
        { rm -rf "$dl"; fail "cannot unpack $pkg"; }
    ver=$(ls "$dl/lib/modules")
    rm -rf "$kernel_dir" && mkdir -p "$kernel_dir/modules"
    cp "$dl"/boot/vmlinuz-* "$kernel_dir/vmlinuz"
    for m in $modules; do
        cp "$dl/lib/modules/$ver/kernel/$m" "$kernel_dir/modules/" || fail "$pkg has no $m"
    done
    echo "$ver" >"$kernel_dir/version"
    rm -rf "$dl"
}
mkdir -p "$cache"
# One download at a time when several runs share the cache.
if command -v flock >/dev/null 2>&1; then exec 9>"$cache/lock" && flock 9; fi
# A cache of an older list of modules is fetched again.
have_kernel() {
    [ -f "$kernel_dir/version" ] || return 1
    for m in $modules; do [ -f "$kernel_dir/modules/$(basename "$m")" ] || return 1; done
}
have_kernel || fetch_kernel
# The kernel as qemu can start it without decompressing it: Debian's image
# carries an XZ-compressed ELF kernel with a PVH entry note, which qemu loads
# directly, sparing the decompression that takes more than half the boot
# under emulation. Made once beside the image; without xz, readelf or the
# note the compressed image boots as before.
unpack_kernel() {
    command -v xz >/dev/null 2>&1 && command -v readelf >/dev/null 2>&1 || return 0
    off=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$kernel_dir/vmlinuz" 2>/dev/null | head -n 1 | cut -d: -f1)
    [ -n "$off" ] || return 0
    tail -c +$((off + 1)) "$kernel_dir/vmlinuz" | xz -dc --single-stream >"$kernel_dir/vmlinux.part" 2>/dev/null &&
        readelf -n "$kernel_dir/vmlinux.part" 2>/dev/null | grep -q 'Xen.*(0x00000012)' &&
        mv "$kernel_dir/vmlinux.part" "$kernel_dir/vmlinux"
    rm -f "$kernel_dir/vmlinux.part"
}
[ -f "$kernel_dir/vmlinux" ] || unpack_kernel
kernel_image="$kernel_dir/vmlinuz"
[ -f "$kernel_dir/vmlinux" ] && kernel_image="$kernel_dir/vmlinux"
exec 9>&-
echo "run-vm: kernel $(cat "$kernel_dir/version") from $kernel_image"

# ---- initramfs -------------------------------------------------------------
root="$work/root"
rm -rf "$root" && mkdir -p "$root/bin" "$root/proc" "$root/sys" "$root/dev" "$root/tmp" \
    "$root/lib/modules" "$root/opt/hmican/bin"
cp "$busybox" "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
cp "$kernel_dir"/modules/*.ko "$root/lib/modules/"
cp "$here/vm-init.sh" "$root/init"
cp "$here/driver-run.sh" "$here/session-wait.sh" "$root/opt/hmican/"
chmod +x "$root/init"
echo "$mode" >"$root/opt/hmican/mode"

need() { [ -f "$bin/$1" ] || fail "missing $bin/$1 (build the release preset first)"; }
for p in sc_vm_test sc_vm_test32 sc_vm_peer; do need $p; cp "$bin/$p" "$root/opt/hmican/bin/"; done

# The driver as it ships: hmihost with libhmican.so and libcanadapter.so,
# plus the system libraries they load, at the paths the loader looks for.
copy_with_libs() {
    cp "$1" "$root/opt/hmican/bin/"
    ldd "$1" | awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^\//) print $i }' | while read -r lib; do
        mkdir -p "$root$(dirname "$lib")"
        cp -L "$lib" "$root$lib"
    done
}
for f in hmihost libhmican.so libcanadapter.so; do need $f; copy_with_libs "$bin/$f"; done
if [ "$mode" = bench ]; then
    need sc_vm_bench && cp "$bin/sc_vm_bench" "$root/opt/hmican/bin/"
    need sc_vm_bench_read && copy_with_libs "$bin/sc_vm_bench_read"
    path=$(command -v cangen 2>/dev/null) && copy_with_libs "$path"
fi
mkdir -p "$root/opt/hmican/proto" && cp "$proto"/* "$root/opt/hmican/proto/"
# The J1939 run's peers, as the system installed them; without them that run
# says "skipped:" inside the machine.
cp "$here/j1939-run.sh" "$root/opt/hmican/"
mkdir -p "$root/opt/hmican/j1939" && cp "$j1939"/* "$root/opt/hmican/j1939/"
for tool in testj1939 cansend; do
    path=$(command -v $tool 2>/dev/null) && copy_with_libs "$path"
done
# The run of the driver's own sends and of broadcast transfers, with
# can-utils' candump and j1939cat as the system installed them (without them
# that run says "skipped:" inside the machine).
cp "$here/own-sends-run.sh" "$root/opt/hmican/"
mkdir -p "$root/opt/hmican/own_sends" && cp "$here/../e2e/data/own_sends"/* "$root/opt/hmican/own_sends/"
for tool in candump j1939cat cangen; do
    path=$(command -v $tool 2>/dev/null) && copy_with_libs "$path"
done

initrd="$work/initrd.gz"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$initrd"

# ---- boot ------------------------------------------------------------------
# The machine's second serial port carries its results out: a tar stream of
# its /tmp/out in base64, written to a file here.
results="$work/results" results_tty="$work/results.b64"
rm -rf "$results" "$results_tty" && mkdir -p "$results"
# The tests need well under a minute under emulation; the bound is generous for
# a loaded 2-core machine.
limit=240
set +e
timeout --foreground -k 5 $limit qemu-system-x86_64 -machine pc -accel tcg -m 512 -smp 2 \
    -nographic -no-reboot -nic none -kernel "$kernel_image" -initrd "$initrd" \
    -serial mon:stdio -serial "file:$results_tty" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1" \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 </dev/null
rc=$?
set -e
case $rc in
1) echo "run-vm: the machine passed" ;;
3) fail "a test in the virtual machine failed (see above)" ;;
124 | 137) fail "the virtual machine did not finish within $limit s" ;;
0) fail "the virtual machine ended without a verdict (kernel panic or crash?)" ;;
*) fail "qemu ended with status $rc" ;;
esac

# ---- the results, read by tools of the host ---------------------------------
[ "$mode" = test ] || exit 0
[ -s "$results_tty" ] || fail "the machine wrote no results"
tr -d '\r' <"$results_tty" | base64 -d | tar -x -C "$results" ||
    fail "the machine's results do not unpack"
sh "$here/check-j1939-trace.sh" "$results"
echo "run-vm: passed"
