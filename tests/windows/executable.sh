#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks that the Windows program is what a plain 32-bit Windows runs, from Windows XP SP3 on: a
# PE32 console program for Intel 80386 whose header states XP (5.1) as its oldest Windows and
# that imports exactly the functions of an allow-list of those XP has, its C and C++ runtimes
# linked in; with ASLR, DEP and Terminal Server awareness, its relocations kept, and the
# project's version as its image version.
# Usage: tests/windows/executable.sh OBJDUMP PROGRAM.exe VERSION_MAJOR VERSION_MINOR ALLOW_LIST
set -eu
export LC_ALL=C # the checks read objdump's English words
objdump=$1
program=$2
allow_list=$5
headers=$("$objdump" -p "$program")
fail() {
    echo "windows_executable: $*" >&2
    exit 1
}
# header NAME: the value that objdump gives for a field of the PE header.
header() {
    echo "$headers" | awk -v name="$1" '$1 == name { print $2; exit }'
}

"$objdump" -f "$program" | grep -q 'file format pei-i386' || fail "not a PE32 file for Intel 80386"
[ "$(header Magic)" = 010b ] || fail "not PE32"
[ "$(header Subsystem)" = 00000003 ] || fail "not a console program"
for field in MajorOSystemVersion MajorSubsystemVersion; do
    [ "$(header "$field")" = 5 ] || fail "$field is $(header "$field"), not XP's 5"
done
for field in MinorOSystemVersion MinorSubsystemVersion; do
    [ "$(header "$field")" = 1 ] || fail "$field is $(header "$field"), not XP's 1"
done
[ "$(header MajorImageVersion).$(header MinorImageVersion)" = "$3.$4" ] ||
    fail "image version $(header MajorImageVersion).$(header MinorImageVersion), not $3.$4"

characteristics=$((0x$(header DllCharacteristics)))
for flag in 0x0040:DYNAMIC_BASE 0x0100:NX_COMPAT 0x8000:TERMINAL_SERVER_AWARE; do
    [ $((characteristics & ${flag%%:*})) -ne 0 ] || fail "no ${flag#*:}"
done
"$objdump" -h "$program" | grep -q ' \.reloc ' || fail "no relocations, so no ASLR"

# A delay-load import would bind only when first called, out of the list's sight.
delay=$(echo "$headers" | awk '/Delay Import Directory/ { print $3 $4 }')
[ "$delay" = 0000000000000000 ] || fail "has delay-load imports"

# The imported functions, "DLL FUNCTION": the lines after each "DLL Name", up to the blank line
# ending them. Each must be on the allow-list of functions known in XP SP3, and each there
# imported.
imported=$(echo "$headers" |
    awk '/DLL Name:/ { dll = $3; next } dll && NF == 0 { dll = "" } dll && $1 ~ /^[0-9a-f]+$/ && NF >= 3 { print dll, $NF }' |
    LC_ALL=C sort -u)
[ -n "$imported" ] || fail "imports no function at all, which cannot be right"
allowed=$(mktemp)
trap 'rm -f "$allowed"' EXIT
grep -v '^#' "$allow_list" | LC_ALL=C sort -u >"$allowed"
unknown=$(printf '%s\n' "$imported" | LC_ALL=C comm -23 - "$allowed")
unused=$(printf '%s\n' "$imported" | LC_ALL=C comm -13 - "$allowed")
[ -z "$unknown" ] || fail "imports functions not on the allow-list of those known in Windows XP SP3" \
    "($allow_list):" $(echo "$unknown" | tr ' ' ':')
[ -z "$unused" ] || fail "no longer imports, so take off the allow-list:" $(echo "$unused" | tr ' ' ':')
echo "PE32 console program for i386 from Windows XP (5.1) on; $(echo "$imported" | wc -l) imports," \
    "all on the allow-list"
