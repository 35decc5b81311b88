#!/bin/sh
# /init of the test machine: loads SocketCAN, makes vcan0, runs the tests (or
# the benchmarks) and reports the verdict through qemu's isa-debug-exit port.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
mkdir -p /dev/pts && mount -t devpts devpts /dev/pts

verdict() {
    # 0 -> qemu exits 1 (pass), 1 -> 3 (fail)
    if [ "$1" = pass ]; then printf '\000'; else printf '\001'; fi |
        dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
    # Only reached when the port is missing: never let that look like a pass.
    echo "vm: no isa-debug-exit port"
    poweroff -f
}

failed=0
step() {
    name=$1; shift
    echo "vm: --- $name"
    if "$@"; then echo "vm: ok   $name"; else echo "vm: FAIL $name"; failed=1; fi
}

# can-dev before vcan, can before can-raw: busybox insmod does not resolve
# dependencies.
for m in can-dev vcan can can-raw slcan can-j1939; do
    insmod /lib/modules/$m.ko || { echo "vm: insmod $m failed"; verdict fail; }
done
# vcan0 takes CAN FD frames too (MTU 72), so that the tests can send the
# channel frames it must drop; vcan1 stays down.
ip link add dev vcan0 type vcan && ip link set vcan0 mtu 72 && ip link set vcan0 up &&
    ip link add dev vcan1 type vcan || { echo "vm: no vcan0"; verdict fail; }
ip link set lo up

cd /opt/hmican
export LD_LIBRARY_PATH=/opt/hmican/bin
mode=$(cat mode)
if [ "$mode" = bench ]; then
    step "backend benchmarks" bin/sc_vm_bench vcan0
    for bus in virtual socketcan:vcan0; do
        step "driver read on $bus" bin/sc_vm_bench_read proto/ bin/libhmican.so $bus
    done
    # Reads while cangen floods the bus with other identifiers.
    if [ -x bin/cangen ]; then
        bin/cangen vcan0 -g 0 -e -I r -L 8 &
        flood=$!
        step "driver read under a flood" bin/sc_vm_bench_read proto/ bin/libhmican.so socketcan:vcan0 flood
        kill $flood
    else
        echo "vm: skipped: driver read under a flood (no cangen: can-utils)"
    fi
else
    step "backend (64-bit)" bin/sc_vm_test vcan0
    step "backend (32-bit)" bin/sc_vm_test32 vcan0
    step "driver on socketcan:vcan0" sh /opt/hmican/driver-run.sh
    mkdir -p /tmp/out
    step "J1939 from three sources" sh /opt/hmican/j1939-run.sh /tmp/out
    step "own sends and broadcast transfers on vcan0" sh /opt/hmican/own-sends-run.sh
    # The results leave through the second serial port, for the host's tools.
    (cd /tmp/out && tar -c . | base64) >/dev/ttyS1 || { echo "vm: cannot write the results"; failed=1; }
fi
[ $failed = 0 ] && verdict pass
verdict fail
