#!/bin/sh
# Runs a command in a network namespace of its own, with multicast on its
# loopback interface, so that the test's UDP bus meets nobody else's.
# With HMICAN_NETNS_WINE=1 a wineserver for $WINEPREFIX (the test's own
# prefix) runs inside the namespace first: Wine's sockets belong to the
# wineserver's namespace. A missing prefix is made from HMICAN_WINE_BASE (the
# build's prefix) with hard links, the registry files copied as Wine rewrites
# them, or else by wineboot. Where the machine does not permit a namespace,
# says "skipped:" and exits 77 (CTest's SKIP_RETURN_CODE).
why=$(unshare -n true 2>&1) || {
    echo "skipped: cannot make a network namespace (unshare -n: ${why:-not permitted})"
    exit 77
}
exec unshare -n sh -c '
    ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo || exit 1
    [ "${HMICAN_NETNS_WINE:-0}" = 1 ] || exec "$@"
    base=${HMICAN_WINE_BASE:-}
    if [ ! -d "$WINEPREFIX/dosdevices" ] && [ -n "$base" ] && [ -f "$base/system.reg" ]; then
        rm -rf "$WINEPREFIX" && mkdir -p "$WINEPREFIX" || exit 1
        for entry in "$base"/* "$base"/.[!.]*; do
            case ${entry##*/} in wineserver | *.reg | ".[!.]*") continue ;; esac
            cp -al "$entry" "$WINEPREFIX/" || exit 1
        done
        for reg in "$base"/*.reg; do cp "$reg" "$WINEPREFIX/" || exit 1; done
    fi
    mkdir -p "$WINEPREFIX" && wineserver -k 2>/dev/null
    wineserver -p || exit 1
    # Wine starts its services with the first program; started by the test
    # they would keep its output open until the server ends. wineboot makes
    # a missing prefix; a made one needs only a first program.
    if [ -d "$WINEPREFIX/dosdevices" ]; then
        wine cmd /c exit </dev/null >/dev/null 2>&1
    else
        wineboot -i </dev/null >/dev/null 2>&1
    fi
    "$@"
    status=$?
    wineserver -k
    exit $status' netns "$@"
