#!/bin/sh
# check_exports.sh elf|pe TOOL LIBRARY
# The driver library exports PLC_Init and nothing else of its own:
# elf: the defined dynamic symbols (nm -D) are exactly PLC_Init;
# pe:  the export table (objdump -p) names exactly PLC_Init, undecorated.
set -eu
kind=$1 tool=$2 lib=$3
case $kind in
elf) names=$("$tool" -D --defined-only "$lib" | awk '{print $NF}') ;;
pe)  names=$("$tool" -p "$lib" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
             sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p') ;;
*) echo "unknown kind $kind"; exit 2 ;;
esac
echo "exports: $names"
[ "$names" = PLC_Init ]
