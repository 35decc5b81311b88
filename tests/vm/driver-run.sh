#!/bin/sh
# Inside the test machine: the driver as it ships (hmihost, libhmican.so,
# libcanadapter.so) on socketcan:vcan0 reads CDATA:W100 of the demo's pump,
# which a raw-socket device of the test's own plays: it answers 601 with
# 581 43 00 20 00 B0 04 00 00, the speed 1200 in bytes 5 and 6.
cd /opt/hmican || exit 1
: >/tmp/peer.log
bin/sc_vm_peer vcan0 601 581#43002000B0040000 >/tmp/peer.log 2>&1 &
peer=$!
n=0
until grep -q "peer: ready" /tmp/peer.log; do
    n=$((n + 1))
    [ $n -lt 100 ] || { echo "driver-run: the device did not start"; cat /tmp/peer.log; exit 1; }
    sleep 0.1
done
HMICAN_BUS=socketcan:vcan0 bin/hmihost --dir proto/ -c "read CDATA:W100" -c "read CDATA:W100" >/tmp/host.log 2>&1
rc=$?
kill $peer 2>/dev/null
cat /tmp/host.log /tmp/peer.log
[ $rc = 0 ] || { echo "driver-run: hmihost ended with $rc"; exit 1; }
[ "$(grep -c -- '-> 1 ok: *0x04B0 (1200)' /tmp/host.log)" = 2 ] ||
    { echo "driver-run: the reads did not give 1200 twice"; exit 1; }
grep -q "answered request 2" /tmp/peer.log || { echo "driver-run: the device saw no request"; exit 1; }

# On an interface that is down the adapter does not open: hmihost says why
# and ends with status 2, a start error, before any read (never "1 ok").
HMICAN_BUS=socketcan:vcan1 bin/hmihost --dir proto/ -c "read CDATA:W100" >/tmp/down.log 2>&1
rc=$?
cat /tmp/down.log
[ $rc = 2 ] && grep -q "did not start: .*is down" /tmp/down.log && ! grep -q -- '-> 1 ok' /tmp/down.log ||
    { echo "driver-run: a down interface was not a start error"; exit 1; }
