#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks that the native program carries Debian's hardening, as its ELF headers show it: a
# position-independent executable, full RELRO with immediate binding, and stack protection.
# _FORTIFY_SOURCE leaves a mark only on the calls it checks (__*_chk), and none of this program's
# calls is one (packaging/debian/lintian-overrides says why), so the level that the compiler gets
# for the program's own sources is read instead: 2 or 3 where they are optimized, and none where
# they are not (as under Debian's noopt), since without the optimizer it checks nothing.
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
# An executable stack fails, unless the C library asks for one as well (as MIPS's does, for the
# floating-point emulation of older kernels): then every program's stack is executable anyway.
if readelf -lW "$program" | grep 'GNU_STACK' | grep -q 'RWE'; then
    libc=$(ldd "$program" | awk '$1 ~ /^libc\.so/ { print $3 }')
    [ -n "$libc" ] && readelf -lW "$libc" | grep 'GNU_STACK' | grep -q 'RWE' ||
        fail "executable stack"
fi
readelf --dyn-syms -W "$program" | grep -q '__stack_chk_fail' || fail "no stack protection"

# The level that reached the compiler for each of the program's sources, and whether they are
# optimized ("none" for no level, " at -O0" after it for no optimization): each compile command
# run again to print its macros instead of compiling.
levels=$(python3 - "$commands" "$sources" <<'EOF'
import json, shlex, subprocess, sys
commands, sources = sys.argv[1], sys.argv[2]
for entry in json.load(open(commands)):
    if not entry["file"].startswith(sources):
        continue
    words = shlex.split(entry["command"])
    out = words.index("-o")
    del words[out:out + 2]
    words[words.index("-c")] = "-E"
    macros = subprocess.run(words + ["-dM"], cwd=entry["directory"], check=True,
                            capture_output=True, text=True).stdout
    level = [line.split()[2] for line in macros.splitlines()
             if line.startswith("#define _FORTIFY_SOURCE ")]
    optimized = any(line.startswith("#define __OPTIMIZE__ ") for line in macros.splitlines())
    print((level[0] if level else "none") + ("" if optimized else " at -O0"))
EOF
) || fail "cannot read the compile commands in $commands"
[ -n "$levels" ] || fail "no compile command for the program's sources in $commands"
level=$(echo "$levels" | sort -u)
case $level in
2 | 3) fortify="_FORTIFY_SOURCE=$level" ;;
"none at -O0") fortify="no _FORTIFY_SOURCE at -O0" ;;
*) fail "the program's sources get _FORTIFY_SOURCE: $(echo $level)" \
    "(2 or 3 where optimized, none at -O0)" ;;
esac
echo "PIE, full RELRO, BIND_NOW, stack protector, $fortify"
