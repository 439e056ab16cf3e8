#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Linux tarball's program so that it runs on as many systems as it can: in the
# debian11 root of scripts/debian-root.sh (Debian 11, made once and then cached), with its g++ 10
# and CMake 3.18, and with GCC's runtime linked in (-static-libstdc++ -static-libgcc). So it needs of the
# system only the C library, from version 2.17 on, and its loader. Installs it stripped, with its
# manual page, into OUT/stage (prefix /usr), and writes the notices of the runtime code linked
# in to OUT/notices.txt, as the root's own packages state them. Works for anyone who may make
# such a root (root, or a user with subordinate ids); the build has no network.
# Usage: scripts/tarball-build.sh OUT   builds into OUT (emptied first)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: scripts/tarball-build.sh OUT" >&2; exit 2; }
root=$(scripts/debian-root.sh cached debian11)
out=$1
rm -rf "$out"
mkdir -p "$out"
scripts/debian-root.sh run --no-network --bind "$PWD:/src" --bind "$(cd "$out" && pwd):/out" "$root" \
    sh -c 'set -e
        cmake -S /src -B /out/build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DBUILD_TESTING=OFF -DSEQUENCE_DEMO_WERROR=ON -DSEQUENCE_DEMO_STATIC_RUNTIME=ON >/dev/null
        cmake --build /out/build --target sequence-demo
        DESTDIR=/out/stage cmake --install /out/build --prefix /usr --strip >/dev/null
        python3 /src/scripts/notices.py /out/build/sequence-demo.map /out/notices.txt linux'
