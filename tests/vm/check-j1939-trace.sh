#!/bin/sh
# On the host, after the machine's J1939 run: tshark's J1939 dissector reads
# the driver's trace and must find the frames the three peers sent, each with
# PGN 65265 (FEF1), its source address and its priority, in the order sent.
#   check-j1939-trace.sh RESULTS-DIR
set -eu
trace="$1/j1939.pcapng"
[ -f "$trace" ] || { echo "skipped: J1939 trace not read: the machine wrote none (its J1939 run was skipped)"; exit 0; }
command -v tshark >/dev/null 2>&1 || { echo "skipped: J1939 trace not read: no tshark (package tshark)"; exit 0; }
got=$(tshark -r "$trace" --disable-protocol autosar-nm -d can.subdissector,j1939 \
      -Y 'j1939 && frame.packet_flags_direction == 1' -T fields -E separator=, \
      -e j1939.pgn -e j1939.src_addr -e j1939.priority 2>/dev/null | tr '\n,' ' /')
want="65265/32/6 65265/33/3 65265/34/7 65264/35/6 130801/36/6 "
if [ "$got" != "$want" ]; then
    echo "check-j1939: tshark read PGN/source/priority '$got' from $trace, expected '$want'"
    exit 1
fi
echo "check-j1939: tshark read PGN 65265 from sources 32, 33 and 34 (priorities 6, 3, 7), 65264 from 35 and 130801 from 36"
