#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a scratch DESTDIR, never into the machine, and checks that exactly the
# program, its manual page and its documentation land where a Unix system looks for them.
# (tests/manual_page.sh reads the page itself.)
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
echo "install_test: the program, its manual page, README.md and LICENSE, and nothing else"
