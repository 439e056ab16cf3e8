#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks that the native program carries Debian's hardening, as its ELF headers show it: a
# position-independent executable, full RELRO with immediate binding, and stack protection.
# _FORTIFY_SOURCE leaves a mark only on the calls it checks (__*_chk), and this program makes
# none, so that flag is read from the compile commands of the program's own sources instead.
# Usage: tests/native_hardening.sh PROGRAM COMPILE_COMMANDS_JSON SOURCE_DIR
set -eu
export LC_ALL=C # the checks read readelf's English words
program=$1
commands=$2
sources=$3/src/
fail() {
    echo "native_hardening: $*" >&2
    exit 1
}

readelf -h "$program" | grep -q 'Type:.*DYN' || fail "not a position-independent executable"
readelf -d "$program" | grep -q 'FLAGS_1.*PIE' || fail "no PIE flag"
readelf -lW "$program" | grep -q 'GNU_RELRO' || fail "no RELRO segment"
readelf -d "$program" | grep -Eq 'FLAGS.*BIND_NOW|FLAGS_1.*NOW' || fail "symbols not bound at once"
readelf -lW "$program" | grep 'GNU_STACK' | grep -q 'RWE' && fail "executable stack"
readelf --dyn-syms -W "$program" | grep -q '__stack_chk_fail' || fail "no stack protection"

# CMake writes each compile command on the line before its source file.
program_commands=$(grep -B1 "\"file\": \"$sources" "$commands" | grep '"command"') ||
    fail "no compile command for the program's sources in $commands"
echo "$program_commands" | grep -qv -- '-D_FORTIFY_SOURCE=2' &&
    fail "a source of the program is built without _FORTIFY_SOURCE"
echo "PIE, full RELRO, BIND_NOW, stack protector, _FORTIFY_SOURCE"
