#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tests the release archives as their users meet them: the checksums hold; the zip holds the
# exe and a README.txt with Windows line ends, and the exe, unpacked, prints its six lines
# (216 bytes with "\r\n") under Wine and exits 0; the tarball holds the native program and its
# README.txt, and the program prints the same six lines (210 bytes) and exits 0.
# Usage: tests/dist_test.sh DIST WINEPREFIX   (Wine runs in that prefix, in a Russian locale)
set -euo pipefail
dist=$(cd "$1" && pwd)
mkdir -p "$2"
WINEPREFIX=$(cd "$2" && pwd)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "dist_test: $*" >&2
    failures=$((failures + 1))
}

# The six lines as a user reads them, in the code page 866 the program writes.
expected() {
    printf '%s\n' \
        "Входная последовательность: Это очень простой тест." \
        "После удаления букв 'т': Эо очень просой ес." \
        "" \
        "Входная последовательность: Это очень простой тест." \
        "После замены букв 'о' буквами 'X': ЭтX Xчень прXстXй тест." \
        "" | iconv -f UTF-8 -t CP866
}
expected >"$scratch/expected"
sed 's/$/\r/' "$scratch/expected" >"$scratch/expected-windows"

# same NAME ACTUAL EXPECTED: fails unless the two files hold the same bytes.
same() {
    cmp -s "$2" "$3" || fail "$1: $(wc -c <"$2") bytes, not the $(wc -c <"$3") expected"
}

(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not hold"

zip=("$dist"/sequence-demo-*-win32.zip)
mkdir "$scratch/zip"
python3 -m zipfile -e "${zip[0]}" "$scratch/zip"
windows=("$scratch"/zip/sequence-demo-*-win32)
[ "$(cd "${windows[0]}" && ls)" = "$(printf 'README.txt\nsequence-demo.exe')" ] ||
    fail "the zip holds other files than README.txt and sequence-demo.exe"
if grep -qv $'\r$' "${windows[0]}/README.txt"; then
    fail "README.txt in the zip has lines without Windows line ends"
fi
status=0
wine "${windows[0]}/sequence-demo.exe" </dev/null >"$scratch/windows-output" || status=$?
[ "$status" -eq 0 ] || fail "the unpacked exe exited $status"
same "the unpacked exe's output" "$scratch/windows-output" "$scratch/expected-windows"

tarball=("$dist"/sequence-demo-*-linux-x86_64.tar.gz)
mkdir "$scratch/tar"
tar -xzf "${tarball[0]}" -C "$scratch/tar"
linux=("$scratch"/tar/sequence-demo-*-linux-x86_64)
[ "$(cd "${linux[0]}" && ls)" = "$(printf 'README.txt\nsequence-demo')" ] ||
    fail "the tarball holds other files than README.txt and sequence-demo"
status=0
"${linux[0]}/sequence-demo" </dev/null >"$scratch/linux-output" || status=$?
[ "$status" -eq 0 ] || fail "the unpacked program exited $status"
same "the unpacked program's output" "$scratch/linux-output" "$scratch/expected"

if [ "$failures" -gt 0 ]; then
    echo "dist_test: $failures failed" >&2
    exit 1
fi
echo "dist_test: the archives, their checksums and both unpacked programs are as they should be"
