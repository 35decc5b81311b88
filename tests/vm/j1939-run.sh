#!/bin/sh
# Inside the test machine: parameter group FEF1 (CCVS1, vehicle speed) of
# examples/j1939/ from three source addresses, sent by can-utils through the
# kernel's J1939 stack (testj1939: the kernel composes the identifier from
# PGN, priority and source address) and as a raw frame (cansend): source 20
# with priority 6, 21 with 3 and 22 with 7. The driver (hmihost on
# socketcan:vcan0) takes each through the one definition of RespID 18FEF100
# with RespMask 03FFFF00: after every frame the vehicle speed reads that
# frame's value. A frame of another PGN (FEF0) and one of data page 1 (1FEF1)
# must not reach it. The trace goes to the results folder for tshark.
#   j1939-run.sh RESULTS-DIR
out=$1
cd /opt/hmican || exit 1
. ./session-wait.sh
for tool in testj1939 cansend; do
    [ -x bin/$tool ] || { echo "skipped: no $tool (package can-utils on the host)"; exit 0; }
done
lsmod | grep -q can_j1939 || { echo "j1939-run: the kernel has no can-j1939"; exit 1; }

rm -f /tmp/j1939.in && mkfifo /tmp/j1939.in
: >/tmp/j1939.out
bin/hmihost --bus socketcan:vcan0 --dir j1939/ --trace "$out/j1939.pcapng" </tmp/j1939.in >/tmp/j1939.out 2>&1 &
host=$!
exec 3>/tmp/j1939.in
reads=0
fail() { echo "j1939-run: $*"; cat /tmp/j1939.out; exec 3>&-; kill $host 2>/dev/null; exit 1; }
# Reads the vehicle speed a moment after a frame and expects WORD (4 hex digits).
expect_speed() {
    echo "sleep 100" >&3
    echo "read CDATA:W110" >&3
    reads=$((reads + 1))
    await_answers /tmp/j1939.out 'read  CDATA:W110' $reads 300 0.05
    line=$(grep '^read  CDATA:W110' /tmp/j1939.out | tail -n 1)
    echo "$line" | grep -q -- "-> 1 ok:  0x$1 " || fail "after $2 the speed reads '$line', not 0x$1"
    echo "j1939-run: $2 -> 0x$1"
}
expect_speed 0000 "the start"
# testj1939 sends its test vector 01 23 45 67 89 AB CD EF: the speed in bytes
# 2 and 3 is 0x4523. Every frame changes the value, so each read shows that
# its frame arrived.
bin/testj1939 -B -s8 vcan0:0x20 :,0x0FEF1 >/dev/null || fail "testj1939 failed"
expect_speed 4523 "testj1939 from 20, priority 6"
bin/cansend vcan0 0CFEF121#FF001EFFFFFFFFFF || fail "cansend failed"
expect_speed 1E00 "cansend from 21, priority 3"
bin/testj1939 -B -p7 -s8 vcan0:0x22 :,0x0FEF1 >/dev/null || fail "testj1939 failed"
expect_speed 4523 "testj1939 from 22, priority 7"
# Another PGN (FEF0) and the same PGN number on data page 1 (1FEF1) are not it.
bin/cansend vcan0 18FEF023#FF0032FFFFFFFFFF || fail "cansend failed"
bin/cansend vcan0 19FEF124#FF0032FFFFFFFFFF || fail "cansend failed"
expect_speed 4523 "PGN FEF0 from 23 and PGN 1FEF1 from 24"
exec 3>&-
wait $host
rc=$?
cp /tmp/j1939.out "$out/j1939.out"
[ $rc = 0 ] || fail "hmihost ended with $rc"
