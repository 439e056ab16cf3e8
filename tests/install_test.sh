#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a scratch DESTDIR, never into the machine, and checks that exactly the
# program, its manual page and its documentation land where a Unix system looks for them, and
# that the manual page reads without a warning from man.
# Usage: tests/install_test.sh CMAKE BUILD_DIR
set -eu
cmake=$1
build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "install_test: $*" >&2
    exit 1
}

DESTDIR=$scratch "$cmake" --install "$build" --prefix /usr/local >/dev/null
installed=$(cd "$scratch" && find . ! -type d | sort)
expected="./usr/local/bin/sequence-demo
./usr/local/share/doc/sequence-demo/LICENSE
./usr/local/share/doc/sequence-demo/README.md
./usr/local/share/man/man1/sequence-demo.1"
[ "$installed" = "$expected" ] || fail "installed:
$installed
expected:
$expected"
[ -x "$scratch/usr/local/bin/sequence-demo" ] || fail "the program is not executable"

page=$scratch/usr/local/share/man/man1/sequence-demo.1
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) ||
    fail "man cannot read the manual page"
[ -z "$warnings" ] || fail "man warns about the manual page: $warnings"
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT EXAMPLES "SEE ALSO"; do
    grep -q "^\.SH \"*$section\"*\$" "$page" || fail "the manual page has no $section"
done
echo "install_test: the program, its manual page, README.md and LICENSE, and nothing else"
