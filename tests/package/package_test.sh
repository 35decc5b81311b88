#!/bin/sh
# What a user installs: cmake --install lays out the files, cpack packs the
# same layout, and the installed hmihost runs the demo from where it landed.
#   package_test.sh BUILD_DIR linux|win32
set -u
build=$1 kind=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
problem() { echo "FAIL: $*"; fail=1; }

cmake --install "$build" --prefix "$tmp/root" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; exit 1; }
(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -B "$tmp/pkg") >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; exit 1; }

# expect LISTING FILE...: every FILE appears in the listing.
expect() {
    listing=$1; shift
    for f in "$@"; do
        grep -qE "(^|/)$f\$" "$listing" || problem "$(basename "$listing") lacks $f"
    done
}

if [ "$kind" = win32 ]; then
    zip=$(ls "$tmp"/pkg/hmican-*-win32.zip 2>/dev/null | head -1)
    [ -n "$zip" ] || { cat "$tmp/cpack.log"; problem "no ZIP made"; exit 1; }
    (cd "$tmp" && cmake -E tar tf "$zip") | sed 's|^[^/]*/||' >"$tmp/zip.txt"
    # The panel layout: what the runtime loads and the conf side by side at the top.
    for f in hmican.dll canadapter.dll canadapter.conf hmihost.exe hmisim.exe; do
        grep -qx "$f" "$tmp/zip.txt" || problem "the ZIP's top folder lacks $f"
    done
    expect "$tmp/zip.txt" examples/demo/UserProtoInfo.xml examples/canopen/CanOpenInfo.xml \
        doc/README.md doc/LICENSE doc/install.md doc/host-interface.md doc/hmihost.md include/hmican_host.h \
        examples/host/example_host.c hmiimport/hmiimport.py hmiimport/README.txt
    grep -q '^lib\|^bin/' "$tmp/zip.txt" && problem "the ZIP has Linux folders"
    # Text files with CRLF line ends, every line; the programs stay as built.
    mkdir "$tmp/unzip" && (cd "$tmp/unzip" && cmake -E tar xf "$zip")
    for f in doc/README.md canadapter.conf examples/demo/UserProtoInfo.xml examples/demo/demo.sim include/hmican_host.h; do
        path=$(ls -d "$tmp"/unzip/*/"$f" 2>/dev/null | head -1)
        [ -n "$path" ] || { problem "the ZIP lacks $f"; continue; }
        lines=$(wc -l <"$path")
        crlf=$(grep -c "$(printf '\r')\$" "$path")
        [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || problem "$f has $crlf CRLF line ends in $lines lines"
    done
else
    deb=$(ls "$tmp"/pkg/hmican_*.deb 2>/dev/null | head -1)
    tgz=$(ls "$tmp"/pkg/hmican-*-Linux.tar.gz 2>/dev/null | head -1)
    [ -n "$deb" ] && [ -n "$tgz" ] || { cat "$tmp/cpack.log"; problem "no .deb or .tar.gz made"; exit 1; }
    dpkg-deb -c "$deb" | awk '{print $6}' >"$tmp/deb.txt"
    expect "$tmp/deb.txt" usr/lib/hmican/libhmican.so usr/lib/hmican/libcanadapter.so \
        usr/lib/hmican/hmihost usr/lib/hmican/hmisim etc/hmican/canadapter.conf usr/bin/hmihost usr/bin/hmisim \
        usr/lib/hmican/hmiimport/hmiimport.py usr/lib/hmican/hmiimport/db_map.py usr/bin/hmiimport \
        usr/share/hmican/examples/demo/demo.sim usr/share/doc/hmican/README.md usr/share/doc/hmican/LICENSE \
        usr/include/hmican_host.h usr/share/doc/hmican/host-interface.md usr/share/doc/hmican/hmihost.md \
        usr/share/man/man1/hmihost.1 usr/share/man/man1/hmisim.1
    (cd "$tmp" && cmake -E tar tf "$tgz") | sed 's|^[^/]*/||' >"$tmp/tgz.txt"
    expect "$tmp/tgz.txt" lib/hmican/libhmican.so lib/hmican/hmihost lib/hmican/hmisim bin/hmihost share/hmican/examples/demo/demo.hmi \
        bin/hmiimport lib/hmican/hmiimport/hmiimport.py lib/hmican/hmiimport/README.txt share/hmican/examples/import/hpu.dbc
    dpkg-deb -f "$deb" Depends | grep -q python3-canmatrix || problem "the .deb does not depend on python3-canmatrix"
    # The bus setting a user writes survives upgrades: /etc/hmican/canadapter.conf is a conffile.
    grep -q 'usr/lib/hmican/canadapter.conf$' "$tmp/deb.txt" && problem "the .deb keeps canadapter.conf beside the library"
    dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles 2>/dev/null | grep -qx /etc/hmican/canadapter.conf ||
        problem "the .deb does not mark /etc/hmican/canadapter.conf as a conffile"
    expect "$tmp/tgz.txt" lib/hmican/canadapter.conf
    grep -q '^usr/' "$tmp/tgz.txt" && problem "the tarball is not relocatable"

    # The installed tool, started through its link on PATH, loads the
    # installed driver and answers a read of the demo's pump.
    demo="$tmp/root/share/hmican/examples/demo"
    out=$("$tmp/root/bin/hmihost" --dir "$demo/" --sim "$demo/demo.sim" -c "read CDATA:W100" 2>&1)
    echo "$out" | grep -q -- '-> 1 ok' || problem "the installed hmihost did not read the demo: $out"

    # The installed hmiimport, through its link, with Debian's Python.
    if /usr/bin/python3 -c 'import canmatrix' 2>/dev/null; then
        out=$("$tmp/root/bin/hmiimport" --check "$tmp/root/share/hmican/examples/import/hpu.dbc" 2>&1)
        echo "$out" | grep -q 'HPU_Status.Pressure -> CDATA:W' || problem "the installed hmiimport did not run: $out"
    else
        echo "skipped: the installed hmiimport (python3-canmatrix is not installed)"
    fi
fi

[ $fail -eq 0 ] && echo "install layout and packages: as expected"
exit $fail
