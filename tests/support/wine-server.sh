#!/bin/sh
# The wineserver of the tests' Wine prefix ($WINEPREFIX), for the duration of
# a test run:
#   wine-server.sh start   a server that stays until stopped, with Wine's
#                          services already running (the prefix is made
#                          first when it is missing)
#   wine-server.sh stop    ends the server and the services
# Wine starts its services with the first program of a server. Started by a
# test program they inherit its output, and CTest, which waits for the end
# of a test's output, counts that test as running until the server ends: 3 s
# after the last program, which in a parallel run may be most of the run,
# with one job slot held all along. Started here, their output goes nowhere.
case ${1:-} in
start)
    command -v wineserver >/dev/null 2>&1 || { echo "wine-server: no wineserver (package wine)"; exit 1; }
    mkdir -p "$WINEPREFIX"
    # A server that runs already would stay the prefix's server and end 3 s
    # after its last program (one of a wineboot just before, or of an
    # earlier run that was cut short): it is ended first.
    wineserver -k </dev/null >/dev/null 2>&1
    tries=0
    until wineserver -p </dev/null >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ $tries -lt 50 ] || { echo "wine-server: wineserver -p failed"; exit 1; }
        sleep 0.1
    done
    # wineboot's status says nothing of the prefix's use: a program that
    # cannot run fails its own test.
    wineboot -i </dev/null >/dev/null 2>&1 || true
    echo "wine-server: running for $WINEPREFIX" ;;
stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    echo "wine-server: stopped" ;;
*)
    echo "usage: wine-server.sh start|stop" >&2
    exit 2 ;;
esac
