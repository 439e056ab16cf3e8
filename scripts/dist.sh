#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the programs as released and packs them into dist/: the Windows zip, the Linux tarball
# and their SHA256SUMS. Two runs on the same commit give the same bytes, wherever the tree is:
# times come from the commit (SOURCE_DATE_EPOCH), build paths are mapped out.
# Usage: scripts/dist.sh   (from anywhere; `make dist` runs it, then tests what it made)
set -euo pipefail
cd "$(dirname "$0")/.."

SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

# Configured each time, so that the link time follows the commit.
for preset in release release-windows; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --target sequence-demo
done

stage=build/release/stage
rm -rf "$stage" dist
cmake --install build/release --prefix "$stage" --strip >/dev/null
version=$(sed -n 's/^#define SEQUENCE_DEMO_VERSION "\(.*\)"$/\1/p' build/release/generated/version.h)
python3 scripts/pack.py dist "$version" build/release-windows/sequence-demo.exe \
    "$stage/bin/sequence-demo"
cat dist/SHA256SUMS
