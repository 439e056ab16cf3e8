#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what a task of this project needs and the machine lacks, from Debian's packages; the
# one list of them, but for the Debian package's Build-Depends, which it reads from
# packaging/debian/control. With --print it only prints the packages that the tasks need,
# installed or not (with no task, those of every task).
# Usage: scripts/install-deps.sh [--print] TASK...
#   TASK: build, test, windows (the cross-build), wine (running it), dist (the Debian package and
#   its checks), reproducible (reprotest and what its variations need), format (clang-format),
#   check (the quality gates), fuzz (the key decoder's fuzzing), xterm (the test in a real
#   terminal window), bench (the measurements), root (making a Debian root to build or test in),
#   sbuild (building a source package as Debian does, with autopkgtest and piuparts after it) or
#   arch (running a root of another architecture, through qemu-user)
# Only root can install; anyone else is told the commands to run as root, and the script fails.
set -euo pipefail

print=false
if [ "${1:-}" = --print ]; then
    print=true
    shift
    [ $# -gt 0 ] || set -- build test windows wine dist reproducible format check fuzz xterm bench \
        root sbuild arch
fi
control=$(dirname "$0")/../packaging/debian/control
missing=()
needs_i386=false
locales=() # those to generate, as LANGUAGE_TERRITORY

# need COMMAND PACKAGE: the package that brings COMMAND, unless it is there already.
need() {
    $print || ! command -v "$1" >/dev/null 2>&1 || return 0
    missing+=("$2")
}

# need_file FILE PACKAGE: likewise for a file, such as a library's header.
need_file() {
    $print || [ ! -e "$1" ] || return 0
    missing+=("$2")
}

# need_package PACKAGE: the package itself, unless dpkg has it, or a package that provides it (as
# debhelper provides debhelper-compat), installed.
need_package() {
    $print || [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" != "install ok installed" ] ||
        return 0
    # (grep reads to the end, so that dpkg-query never writes into a closed pipe)
    $print || ! dpkg-query -W -f='${Status}, ${Provides},\n' 2>/dev/null |
        grep "^install ok installed,.* $1[ ,]" >/dev/null || return 0
    missing+=("$1")
}

# need_build_depends [tests]: the Build-Depends of the Debian package, or with `tests` only those
# that only its tests need (marked <!nocheck>): each the first of its alternatives, without its
# version, architectures or profiles.
need_build_depends() {
    local package
    while read -r package; do
        need_package "$package"
    done < <(awk -v tests="${1:-}" '
        /^[^ \t]/ { on = sub(/^Build-Depends:/, "") }
        on { field = field $0 }
        END {
            count = split(field, entries, ",")
            for (i = 1; i <= count; i++) {
                entry = entries[i]
                if (tests && entry !~ /<!nocheck>/) continue
                sub(/\|.*/, "", entry)
                gsub(/\([^)]*\)|\[[^]]*\]|<[^>]*>|:[a-z0-9]+|[ \t]/, "", entry)
                if (entry != "") print entry
            }
        }' "$control")
}

# need_locale LANGUAGE_TERRITORY: its UTF-8 locale, which localedef makes from the locales package.
need_locale() {
    need_file "/usr/share/i18n/locales/$1" locales
    $print || locale -a 2>/dev/null | grep -ix "$1.utf-\?8" >/dev/null || locales+=("$1")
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
        # GoogleTest, and what the tests run: as the Debian package's tests need them
        need_build_depends tests
        need uscan devscripts # the watch file's test; not a Build-Depends, so the package skips it
        ;;
    format)
        need clang-format clang-format
        ;;
    check)
        need clang-format clang-format
        need clang-tidy clang-tidy
        need run-clang-tidy clang-tidy
        need cppcheck cppcheck
        need valgrind valgrind
        need_file "$(clang++ -print-file-name=libclang_rt.asan-x86_64.a 2>/dev/null)" libclang-rt-dev
        ;;
    fuzz)
        need cmake cmake
        need ninja ninja-build
        need clang++ clang
        need_file "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null)" libclang-rt-dev
        ;;
    xterm)
        need Xvfb xvfb
        need xterm xterm
        need xdotool xdotool
        need xsel xsel
        need python3 python3
        ;;
    bench)
        need cmake cmake
        need ninja ninja-build
        need g++ g++
        need callgrind_annotate valgrind
        ;;
    windows)
        need cmake cmake
        need ninja ninja-build
        need_package g++-mingw-w64-i686-win32
        need_file /usr/src/googletest/CMakeLists.txt googletest
        need python3 python3
        ;;
    dist)
        need dpkg-deb dpkg
        need dpkg-shlibdeps dpkg-dev
        need lintian lintian
        need man man-db
        need xz xz-utils
        need python3 python3
        # The Debian package's build, with its tests
        need_package build-essential
        need_build_depends
        ;;
    reproducible)
        need reprotest reprotest
        need diffoscope diffoscope-minimal
        need faketime faketime          # the time variation
        need disorderfs disorderfs      # the order of directory entries
        need_locale et_EE               # the locale that reprotest varies to
        ;;
    wine)
        need wine wine
        need Xvfb xvfb # an X server for Wine's console window
        need_package wine32:i386
        need_locale ru_RU
        ;;
    root)
        need mmdebstrap mmdebstrap
        need newuidmap uidmap # for anyone but root: mmdebstrap's unshare mode
        ;;
    sbuild)
        need sbuild sbuild
        need mmdebstrap mmdebstrap
        need newuidmap uidmap
        need autopkgtest autopkgtest
        need piuparts piuparts
        need dpkg-scanpackages dpkg-dev # a local repository of an earlier package, for piuparts
        ;;
    arch)
        need mmdebstrap mmdebstrap
        need dpkg-source dpkg-dev
        need python3 python3 # the source archive
        need_package qemu-user-static
        need update-binfmts binfmt-support
        need arch-test arch-test # which mmdebstrap asks for a root of another architecture
        need_package python3-seccomp # a MIPS root's kernel without audit (without-audit.py)
        ;;
    *)
        echo "install-deps: unknown task '$task'" >&2
        exit 2
        ;;
    esac
done

if $print; then
    printf '%s\n' "${missing[@]}" | awk '!seen[$0]++' | paste -sd ' '
    exit 0
fi
[[ " ${missing[*]} " != *":i386 "* ]] || needs_i386=true
if [ ${#missing[@]} -gt 0 ]; then
    mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
    if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
        # What root's install below runs, as lines to copy (apt asks before it installs), and the
        # locales that are missing too, so that one round installs all.
        echo "This needs Debian packages that are missing; install them as root:" >&2
        if $needs_i386; then
            echo "    sudo dpkg --add-architecture i386" >&2
        fi
        echo "    sudo apt-get update && sudo apt-get install --no-install-recommends ${missing[*]}" >&2
        for name in "${locales[@]}"; do
            echo "    sudo localedef -i $name -f UTF-8 $name.UTF-8" >&2
        done
        exit 1
    fi
    if $needs_i386 && ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
    echo "Installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine takes its Windows code pages from the locale: ru_RU gives ANSI 1251 and OEM 866. reprotest
# builds the second time in et_EE's.
for name in "${locales[@]}"; do
    if [ "$(id -u)" -ne 0 ]; then
        echo "This needs the locale $name.UTF-8, which only root can generate:" >&2
        echo "    sudo localedef -i $name -f UTF-8 $name.UTF-8" >&2
        exit 1
    fi
    echo "Generating the locale $name.UTF-8"
    localedef -i "$name" -f UTF-8 "$name.UTF-8"
done
