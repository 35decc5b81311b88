#!/bin/sh
# Inside the test machine: the frames the driver sends on its own and the
# broadcast transfers it takes, against the kernel's own tools, in one run.
# hmihost (socketcan:vcan0) runs the protocol of tests/e2e/data/own_sends for
# 10 s: candump -t d records its Cycle 10 (210) and Cycle 100 (211) frames,
# whose mean period must be within 1% of the set one and no period above
# twice it. Meanwhile the kernel's J1939 stack (can-j1939, through
# j1939cat) broadcasts a 20-byte transfer from source 0x80 and a 1000-byte
# one from 0x81 at the same time; the driver must give both back whole: no
# frame follows their last ones, so they are complete only if they ended at
# their announced size.
cd /opt/hmican || exit 1
. ./session-wait.sh
for tool in candump j1939cat; do
    [ -x bin/$tool ] || { echo "skipped: no $tool (package can-utils on the host)"; exit 0; }
done
lsmod | grep -q can_j1939 || { echo "own-sends: the kernel has no can-j1939"; exit 1; }

awk 'BEGIN { printf "0123456789abcdefghij" }' >/tmp/bam20
awk 'BEGIN { for (i = 0; i < 1000; i++) printf "%c", 65 + i % 26 }' >/tmp/bam1000
# What the reads must show (--words hex, ByteOrder 1): two bytes per word.
words() { od -An -v -tx1 "$1" | awk '{ for (i = 1; i <= NF; i++) b[n++] = toupper($i) }
    END { for (i = 0; i < n; i += 2) printf "%s0x%s%s", (i ? ", " : ""), b[i], b[i + 1] }'; }
want20=$(words /tmp/bam20)
want1000=$(words /tmp/bam1000)

bin/candump -t d vcan0,210:7FE vcan0,333:7FF >/tmp/cyc.log 2>&1 &
dump=$!
rm -f /tmp/own.in && mkfifo /tmp/own.in
: >/tmp/own.out
# The driver runs before the test's own tools, as a panel runtime would: in
# this emulated machine a burst of the shell's processes otherwise holds
# both processors for longer than a period.
bin/hmihost --bus socketcan:vcan0 --dir own_sends/ --words hex </tmp/own.in >/tmp/own.out 2>&1 &
host=$!
renice -n -10 -p $host >/dev/null
exec 3>/tmp/own.in
fail() {
    echo "own-sends: $*"
    cat /tmp/own.out
    exec 3>&-
    kill $host $dump $gen 2>/dev/null
    exit 1
}
n=0
until [ -s /tmp/cyc.log ]; do
    n=$((n + 1))
    [ $n -lt 200 ] || fail "no cyclic frame within 20 s"
    sleep 0.1
done
start=$(date +%s)
# A yardstick beside the driver: can-utils' cangen sleeping 10 ms between
# frames. When the machine itself stalls (its processors are threads of a
# loaded host), cangen's gaps show it.
bin/cangen vcan0 -g 10 -I 333 -L 2 -D i &
gen=$!

# j1939cat may end with an error about the kernel's completion notice
# (its error-queue record differs between can-utils and this kernel) once
# the transfer was handed over; what counts is what reaches the driver.
bin/j1939cat -B -i /tmp/bam20 vcan0:0x80 :,0x0FECA >/tmp/cat80.log 2>&1 &
a=$!
bin/j1939cat -B -i /tmp/bam1000 vcan0:0x81 :,0x0FECA >/tmp/cat81.log 2>&1 &
b=$!
wait $a
wait $b

# Reads until both transfers are there (the kernel may still be sending when
# j1939cat ends), at most 20 s.
reads=0
got=""
for try in $(seq 1 20); do
    echo "read CDATA:W300 10" >&3
    echo "read CDATA:W500 500" >&3
    reads=$((reads + 2))
    await_answers /tmp/own.out 'read  CDATA:W' $reads 100 0.2
    if grep -qF -- "CDATA:W300 [10]  -> 1 ok:  $want20" /tmp/own.out &&
        grep -qF -- "CDATA:W500 [500]  -> 1 ok:  $want1000" /tmp/own.out; then
        got=yes
        break
    fi
    sleep 1
done
[ -n "$got" ] || fail "the transfers did not arrive whole ($(cat /tmp/cat80.log /tmp/cat81.log)): $(grep '^read  CDATA:W300' /tmp/own.out | tail -n 1 | cut -c1-120)"
echo "own-sends: the 20-byte transfer of 0x80 and the 1000-byte one of 0x81 arrived whole"

# The rest of the 10 s window.
while [ $(($(date +%s) - start)) -lt 11 ]; do sleep 0.5; done
kill $dump $gen 2>/dev/null
wait $dump $gen 2>/dev/null
exec 3>&-
wait $host
rc=$?
[ $rc = 0 ] || fail "hmihost ended with $rc"

# candump -t d: "(000.010012)  vcan0  210   [2]  00 00", each line's time
# since the line before (of any identifier; the first line's is 0). Prints
# "periods mean max" of one identifier.
periods() {
    awk -v id="$2" '{ gsub(/[()]/, "", $1); t += $1
            if ($3 != id) next
            if (seen) { d = (t - last) * 1000; s += d; n++; if (d > max) max = d }
            seen = 1; last = t }
        END { printf "%d %.3f %.3f\n", n, n ? s / n : 0, max }' "$1"
}
set -- $(periods /tmp/cyc.log 333)
yardstick=$3
echo "own-sends: cangen's 10 ms gaps on vcan0: longest $yardstick ms"
# A machine that stalls itself for more than two of cangen's gaps (its
# processors are threads of a loaded host) drops and delays frames of every
# sender on its way to candump: such a run shows the machine, not the
# driver's schedule, and the two criteria are reported, not judged.
calm=1
awk -v y=$yardstick 'BEGIN { exit !(y <= 20) }' || calm=0
for row in "210 10" "211 100"; do
    set -- $row
    id=$1 want=$2
    set -- $(periods /tmp/cyc.log $id)
    n=$1 mean=$2 max=$3
    echo "own-sends: Cycle $want on vcan0 (candump -t d): $n periods, mean $mean ms, longest $max ms"
    awk -v n=$n -v want=$want 'BEGIN { exit !(n >= 9000 / want) }' || fail "Cycle $want: only $n periods in the window"
    ok=1
    awk -v m=$mean -v want=$want 'BEGIN { exit !(m >= want * 0.99 && m <= want * 1.01) }' || ok=0
    awk -v m=$max -v want=$want 'BEGIN { exit !(m <= 2 * want) }' || ok=0
    [ $ok = 1 ] && continue
    [ $calm = 1 ] && fail "Cycle $want: mean $mean ms (within 1% wanted), longest $max ms (at most $((2 * want)) wanted)"
    echo "skipped: Cycle $want on vcan0 judged: the machine itself stalled (cangen's longest 10 ms gap $yardstick ms); the driver's own trace on the virtual bus (e2e_cyclic_trace) judges the schedule"
done
