#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tries the Debian package as piuparts does before an upload: installed and purged in a clean
# Debian root, then upgraded from the package before it. The package before is PREVIOUS.deb where
# it is given (the last release's); otherwise this package again at a lower version, so that the
# upgrade's path (dpkg replacing one version's files with the other's) is tried all the same.
# Debian has no sequence-demo, so the package before is served from a local apt repository,
# bound into the root; the run fails where piuparts did not upgrade from it.
# Needs root (piuparts chroots; no sudo is used) and piuparts; BASE is a root as a .tar.gz, such
# as `mmdebstrap --variant=minbase bookworm BASE.tar.gz` makes.
# Usage: scripts/piuparts.sh BASE.tar.gz DEB [PREVIOUS.deb]   (the log: DEB's name with .piuparts)
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: scripts/piuparts.sh BASE.tar.gz DEB [PREVIOUS.deb]" >&2
    exit 2
fi
base=$(readlink -f "$1")
deb=$(readlink -f "$2")
log=${deb%.deb}.piuparts
[ "$(id -u)" -eq 0 ] || { echo "piuparts: needs root, to make its chroots" >&2; exit 1; }
command -v piuparts >/dev/null || PATH=$PATH:/usr/sbin
command -v piuparts >/dev/null || { echo "piuparts: run apt-get install piuparts" >&2; exit 1; }

package=$(dpkg-deb --field "$deb" Package)
version=$(dpkg-deb --field "$deb" Version)
repository=$(mktemp -d)
trap 'rm -rf "$repository"' EXIT
if [ $# -eq 3 ]; then
    cp "$3" "$repository/"
else
    # The package itself at a version just below its own: 1.0.0-1 becomes 1.0.0~before-1.
    dpkg-deb --raw-extract "$deb" "$repository/package"
    before=${version%-*}~before-${version##*-}
    sed -i "s/^Version: .*/Version: $before/" "$repository/package/DEBIAN/control"
    dpkg-deb --root-owner-group --build "$repository/package" "$repository/previous.deb" >/dev/null
    rm -rf "$repository/package"
fi
previous=$(dpkg-deb --field "$repository"/*.deb Version)
dpkg --compare-versions "$previous" lt "$version" ||
    { echo "piuparts: $previous is no version before $version" >&2; exit 1; }
(cd "$repository" && apt-ftparchive packages . >Packages)
chmod -R a+rX "$repository"

# piuparts' mirror is that of /etc/apt/sources.list, or Debian's own where that names none.
status=0
# shellcheck source=/dev/null # the machine's release, as debian-root.sh takes it
env PATH="$PATH:/usr/sbin:/sbin" piuparts --basetgz="$base" \
    --distribution="$(. /etc/os-release && echo "${VERSION_CODENAME:?}")" \
    --extra-repo="deb [trusted=yes] file://$repository ./" --bindmount="$repository" \
    --log-file="$log" "$deb" >/dev/null 2>&1 || status=$?
# The first failure that piuparts names, which is its cause; else its last word, the pass.
verdict=$(sed -n 's/^[0-9hms.]* [A-Z]*: FAIL: /FAIL: /p' "$log" | head -n 1)
[ -n "$verdict" ] || verdict=$(sed -n 's/^[0-9hms.]* INFO: PASS: /PASS: /p' "$log" | tail -n 1)
if [ "$status" -eq 0 ] && ! grep -q "Unpacking $package ($version) over ($previous)" "$log"; then
    verdict="FAIL: no upgrade from $previous was tried"
    status=1
fi
echo "piuparts: $package $version: ${verdict:-FAIL: exit status $status}" \
    "(install, purge, upgrade from $previous; log $log)"
[ "$status" -eq 0 ] || { tail -n 40 "$log"; exit 1; }
