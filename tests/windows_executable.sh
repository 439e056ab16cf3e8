#!/bin/sh
# Checks that the Windows program is what a plain 32-bit Windows runs: a PE32 console program for
# Intel 80386 that imports nothing but system DLLs, its C and C++ runtimes linked in.
# Usage: tests/windows_executable.sh OBJDUMP PROGRAM.exe
set -eu
export LC_ALL=C # the checks read objdump's English words
objdump=$1
program=$2
headers=$("$objdump" -p "$program")
fail() {
    echo "windows_executable: $*" >&2
    exit 1
}

"$objdump" -f "$program" | grep -q 'file format pei-i386' || fail "not a PE32 file for Intel 80386"
echo "$headers" | grep -Eq '^Magic[[:space:]]+010b' || fail "not PE32"
echo "$headers" | grep -Eq '^Subsystem[[:space:]]+00000003' || fail "not a console program"

imports=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || fail "imports no DLL at all, which cannot be right"
echo "$imports" | while read -r dll; do
    case $(echo "$dll" | tr '[:upper:]' '[:lower:]') in
    kernel32.dll | user32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
    *) fail "imports $dll, which a plain Windows does not have" ;;
    esac
done
echo "PE32 console program for i386; imports: $(echo $imports)"
