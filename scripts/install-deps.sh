#!/usr/bin/env bash
# Installs what a task of this project needs and the machine lacks, from Debian's packages.
# Usage: scripts/install-deps.sh build|test
# Only root can install; anyone else is told which packages to install, and the script fails.
set -euo pipefail

missing=()

# need COMMAND PACKAGE: the package that brings COMMAND, unless it is there already.
need() {
    command -v "$1" >/dev/null 2>&1 || missing+=("$2")
}

# need_file FILE PACKAGE: likewise for a file, such as a library's header.
need_file() {
    [ -e "$1" ] || missing+=("$2")
}

for task in "$@"; do
    case "$task" in
    build)
        need cmake cmake
        need ninja ninja-build
        need g++ g++
        ;;
    test)
        need cmake cmake
        need ninja ninja-build
        need g++ g++
        need clang++ clang
        need_file /usr/include/gtest/gtest.h libgtest-dev
        need strace strace
        ;;
    *)
        echo "install-deps: unknown task '$task'" >&2
        exit 2
        ;;
    esac
done

[ ${#missing[@]} -eq 0 ] && exit 0

mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "Please install these packages first: ${missing[*]}" >&2
    exit 1
fi
echo "Installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
