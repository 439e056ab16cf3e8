#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian source package of a commit, the one that every Debian build of the project
# starts from: the commit's source archive (scripts/source_archive.py) as the .orig.tar.gz, and
# from it, with packaging/debian as its debian/, the .debian.tar.xz and the .dsc, by dpkg-source.
# Refuses a changelog whose upstream version is not the one that CMakeLists.txt's project() sets.
# The time is the changelog's, or SOURCE_DATE_EPOCH where it is given (scripts/release_time.py).
# Prints the path of the .dsc.
# Usage: scripts/source-package.sh OUT   (OUT is made if need be)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: scripts/source-package.sh OUT" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
scripts=$PWD/scripts
commit=$(git rev-parse --verify "HEAD^{commit}")
SOURCE_DATE_EPOCH=$(python3 "$scripts/release_time.py")
export SOURCE_DATE_EPOCH

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
python3 "$scripts/source_archive.py" "$scratch/source.tar.gz" source "$commit"
tar -x -C "$scratch" -f "$scratch/source.tar.gz"
version=$(sed -n '/^project(/,/)/ s/^ *VERSION \([0-9.]*\)$/\1/p' "$scratch/source/CMakeLists.txt")
debian_version=$(dpkg-parsechangelog -l "$scratch/source/packaging/debian/changelog" -S Version)
if [ -z "$version" ] || [ "${debian_version%-*}" != "$version" ]; then
    echo "source-package: packaging/debian/changelog is at $debian_version, the project at" \
        "${version:-no version}; add a changelog entry for $version-1" >&2
    exit 1
fi

# The archive again under the top folder that the release names it by, as the .orig.tar.gz.
top=sequence-demo-$version
python3 "$scripts/source_archive.py" "$out/sequence-demo_$version.orig.tar.gz" "$top" "$commit"
mv "$scratch/source" "$scratch/$top"
cp -R "$scratch/$top/packaging/debian" "$scratch/$top/debian"
cp "$out/sequence-demo_$version.orig.tar.gz" "$scratch/"
(cd "$scratch" && dpkg-source --build "$top" >/dev/null)
mv "$scratch/sequence-demo_$debian_version.debian.tar.xz" "$scratch/sequence-demo_$debian_version.dsc" "$out/"
chmod 0644 "$out"/sequence-demo_*
echo "$out/sequence-demo_$debian_version.dsc"
