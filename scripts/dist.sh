#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the programs as released and packs them into dist/: the Windows zip (with the licence
# and the notices of the runtimes inside the exe), the Linux tarball (its program built in a
# Debian 11 root with GCC's runtime inside, by scripts/tarball-build.sh, and those notices), the
# Debian package (a Debian 12 build, with Debian's own dependencies) and SHA256SUMS; then tests them in a terminal (tests/dist_test.py), unless told --no-test. A
# release is one commit: a tree with uncommitted changes is refused. Two runs on the same commit
# give the same bytes, wherever the tree is: times come from the commit (SOURCE_DATE_EPOCH),
# build paths are mapped out.
# Usage: scripts/dist.sh [--no-test]   (from anywhere; `make dist` runs it)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
test=true
[ "${1:-}" != --no-test ] || test=false
if $test; then
    scripts/install-deps.sh build windows wine dist root
else
    scripts/install-deps.sh build windows dist root
fi

if [ -n "$(git status --porcelain --untracked-files=normal)" ]; then
    echo "dist: the tree has uncommitted changes, so a release made from it would not be the" \
        "commit it names; commit or stash them first:" >&2
    git status --short >&2
    exit 1
fi

SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

# Configured each time, so that the link time follows the commit.
for preset in release release-windows; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --target sequence-demo
done

scripts/tarball-build.sh build/tarball

stage=build/release/stage
rm -rf "$stage" dist
DESTDIR=$stage cmake --install build/release --prefix /usr --strip >/dev/null
version=$(sed -n 's/^#define SEQUENCE_DEMO_VERSION "\(.*\)"$/\1/p' build/release/generated/version.h)
python3 scripts/notices.py build/release-windows/sequence-demo.map build/release-windows/notices.txt
python3 scripts/pack.py dist "$version" build/release-windows/sequence-demo.exe \
    build/release-windows/notices.txt build/tarball/stage build/tarball/notices.txt
scripts/make_deb.sh "$stage" dist "$version"
(cd dist && sha256sum -- *.zip *.tar.gz *.deb >SHA256SUMS)
ls -l dist

# As their users meet them: in a terminal, which a program that waits there for a key would hang.
if $test; then
    expected=$(expected_output)
    tests/in_terminal.py 300 tests/dist_test.py dist "$expected"
fi
