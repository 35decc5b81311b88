#!/bin/sh
# Runs a command in a network namespace of its own, with multicast on its
# loopback interface, so that the test's UDP bus meets nobody else's.
# With HMICAN_NETNS_WINE=1 a wineserver for $WINEPREFIX (the test's own
# prefix) runs inside the namespace first: Wine's sockets belong to the
# wineserver's namespace. Where the machine does not permit a namespace,
# says "skipped:" and exits 77 (CTest's SKIP_RETURN_CODE).
why=$(unshare -n true 2>&1) || {
    echo "skipped: cannot make a network namespace (unshare -n: ${why:-not permitted})"
    exit 77
}
exec unshare -n sh -c '
    ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo || exit 1
    [ "${HMICAN_NETNS_WINE:-0}" = 1 ] || exec "$@"
    mkdir -p "$WINEPREFIX" && wineserver -k 2>/dev/null
    wineserver -p || exit 1
    wineboot -i >/dev/null 2>&1
    "$@"
    status=$?
    wineserver -k
    exit $status' netns "$@"
