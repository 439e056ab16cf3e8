#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package of the native program with Debian's own tools: dpkg-shlibdeps for its
# dependencies, dpkg-deb for the package. It holds the program, its manual page, README.md, the
# changelog and the copyright file in Debian's machine-readable format; every file has the
# commit's time (SOURCE_DATE_EPOCH) and root as its owner, so two builds give the same bytes.
# Usage: scripts/make_deb.sh STAGE DIST VERSION
#   STAGE: the program installed there (DESTDIR) with the prefix /usr, stripped
set -euo pipefail
stage=$1
dist=$2
version=$3
top=$(cd "$(dirname "$0")/.." && pwd)
debian=$top/packaging/debian
: "${SOURCE_DATE_EPOCH:?the commit time is needed}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
umask 022

changelog_version=$(dpkg-parsechangelog -l "$debian/changelog" -S Version)
if [ "$changelog_version" != "$version" ]; then
    echo "make_deb: packaging/debian/changelog is at $changelog_version, the project at $version;" \
        "add a changelog entry for $version" >&2
    exit 1
fi

doc=$root/usr/share/doc/sequence-demo
install -D -m 0755 "$stage/usr/bin/sequence-demo" "$root/usr/bin/sequence-demo"
# As dh_strip does: the compiler's notes are of no use in a package.
strip --remove-section=.comment --remove-section=.note "$root/usr/bin/sequence-demo"
install -d "$root/usr/share/man/man1" "$doc" "$root/usr/share/lintian/overrides"
install -m 0644 "$debian/lintian-overrides" "$root/usr/share/lintian/overrides/sequence-demo"
gzip -9n <"$stage/usr/share/man/man1/sequence-demo.1" >"$root/usr/share/man/man1/sequence-demo.1.gz"
install -m 0644 "$stage/usr/share/doc/sequence-demo/README.md" "$doc/README.md"
gzip -9n <"$debian/changelog" >"$doc/changelog.gz"

# The libraries it links dynamically, for the copyright file, and the packages that bring them.
needed=$(readelf -dW "$root/usr/bin/sequence-demo" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
    sed -e ':a' -e 'N' -e '$!ba' -e 's/\n/, /g')
mkdir "$scratch/debian"
printf 'Source: sequence-demo\n\nPackage: sequence-demo\nArchitecture: any\n' >"$scratch/debian/control"
depends=$(cd "$scratch" && dpkg-shlibdeps -O -e"$root/usr/bin/sequence-demo" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "make_deb: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

# The licence, from LICENSE, as the copyright format writes a text: indented, "." for a blank.
{
    sed "s/@NEEDED@/$needed/" "$debian/copyright.in"
    sed -n '3,$p' "$top/LICENSE" | sed -e 's/^$/./' -e 's/^/ /'
} >"$doc/copyright"

mkdir -m 0755 "$root/DEBIAN"
size=$(du -sk --apparent-size "$root/usr" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@INSTALLED_SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
    "$debian/control.in" >"$root/DEBIAN/control"
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

mkdir -p "$dist"
dpkg-deb --root-owner-group --build "$root" "$dist/sequence-demo_${version}_amd64.deb" >/dev/null
