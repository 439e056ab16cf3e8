#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what a task of this project needs and the machine lacks, from Debian's packages: each
# task names its packages below, but for the Debian package's build, whose Build-Depends
# (packaging/debian/control) dpkg-checkbuilddeps reads, and the locales that Wine and reprotest
# run in, which locale-gen makes. With --print it only prints the packages that the tasks need,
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
locales=() # those to generate, as NAME.UTF-8
again=false # whether root must run this again once dpkg-dev is there
tasks=("$@")

# installed PACKAGE: whether dpkg has PACKAGE, or a package that provides it (as debhelper
# provides debhelper-compat), installed.
installed() {
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ] && return 0
    # (grep reads to the end, so that dpkg-query never writes into a closed pipe)
    dpkg-query -W -f='${db:Status-Status}, ${Provides},\n' 2>/dev/null | grep "^installed,.* $1[ ,]" >/dev/null
}

# need PACKAGE...: each package, unless it is installed.
need() {
    local package
    for package; do
        $print || ! installed "$package" || continue
        missing+=("$package")
    done
}

# checkbuilddeps: whether dpkg-checkbuilddeps, from dpkg-dev, which a new machine may lack, is
# there to tell the Build-Depends: installed first as root, since the rest can be told only once
# it is; for anyone else, dpkg-dev joins what is missing, and root's line then ends by running
# this script again as root, which installs the rest in the same round.
checkbuilddeps() {
    command -v dpkg-checkbuilddeps >/dev/null 2>&1 && return 0
    if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
        missing+=(dpkg-dev)
        again=true
        return 1
    fi
    echo "Installing dpkg-dev"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends dpkg-dev >/dev/null
}

# unmet [PROFILE]: the Build-Depends that dpkg finds unmet here, with the build profile PROFILE
# on, as package names, a line each (with --print, all of them, as against an empty dpkg
# database).
unmet() {
    local options=() empty=''
    [ -z "${1:-}" ] || options+=(-P "$1")
    if $print; then
        empty=$(mktemp -d)
        : >"$empty/status"
        options+=("--admindir=$empty")
    fi
    # (in English, whatever the locale, as its line is read)
    { LC_ALL=C.UTF-8 LANGUAGE= dpkg-checkbuilddeps "${options[@]}" "$control" 2>&1 || true; } |
        sed -n 's/^dpkg-checkbuilddeps: error: unmet build dependencies: //Ip' |
        sed 's/([^)]*)//g; s/:native//g' | tr -s ' ' '\n' | sed '/^$/d; /^|$/d'
    [ -z "$empty" ] || rm -rf "$empty"
}

# need_build_depends [tests]: the Build-Depends of the Debian package that are unmet, or with
# `tests` those alone that only its tests need (which the nocheck profile leaves out).
need_build_depends() {
    $print || checkbuilddeps || return 0
    if [ "${1:-}" = tests ]; then
        missing+=($(comm -23 <(unmet | sort) <(unmet nocheck | sort)))
    else
        missing+=($(unmet))
    fi
}

# need_locale NAME: the UTF-8 locale NAME (as ru_RU), which locale-gen makes from the locales
# package and keeps through the package's upgrades.
need_locale() {
    need locales
    $print || locale -a 2>/dev/null | grep -ix "$1.utf-\?8" >/dev/null || locales+=("$1.UTF-8")
}

# locale_lines: the lines that generate the missing locales, for root to run.
locale_lines() {
    local name
    [ ${#locales[@]} -gt 0 ] || return 0
    for name in "${locales[@]}"; do
        echo "    sudo sed -i 's/^# *\\($name UTF-8\\)/\\1/' /etc/locale.gen" >&2
    done
    echo "    sudo locale-gen" >&2
}

for task in "$@"; do
    case "$task" in
    build) need cmake ninja-build g++ ;;
    # GoogleTest, and what the tests run: as the Debian package's tests need them
    test)
        need cmake ninja-build g++ clang
        need_build_depends tests
        need devscripts # uscan, for the watch file's test; no Build-Depends, so the package skips it
        ;;
    format) need clang-format ;;
    check) need clang-format clang-tidy cppcheck valgrind libclang-rt-dev ;;
    fuzz) need cmake ninja-build clang libclang-rt-dev ;;
    xterm) need xvfb xterm xdotool xsel python3 ;;
    bench) need cmake ninja-build g++ valgrind ;;
    windows) need cmake ninja-build g++-mingw-w64-i686-win32 googletest python3 ;;
    # The Debian package's build with its tests, and what checks it
    dist)
        need dpkg dpkg-dev lintian man-db xz-utils python3
        need_build_depends
        ;;
    # reprotest, what its variations need (the time, the order of directory entries), and the
    # locale that it varies to
    reproducible)
        need reprotest diffoscope-minimal faketime disorderfs
        need_locale et_EE
        ;;
    # Wine, an X server for its console window, and the locale of its Russian code pages
    wine)
        need wine xvfb wine32:i386
        need_locale ru_RU
        ;;
    # mmdebstrap, and uidmap for its unshare mode, which anyone but root uses
    root) need mmdebstrap uidmap ;;
    # dpkg-dev and python3: the source package (and a local repository of an earlier package, for
    # piuparts)
    sbuild) need sbuild mmdebstrap uidmap autopkgtest piuparts dpkg-dev python3 ;;
    # arch-test, which mmdebstrap asks for a root of another architecture, and python3-seccomp for
    # a MIPS root's kernel without audit (without-audit.py)
    arch) need mmdebstrap dpkg-dev python3 qemu-user-static binfmt-support arch-test python3-seccomp ;;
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
if [ ${#missing[@]} -gt 0 ]; then
    mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
    needs_i386=false
    [[ " ${missing[*]} " != *":i386 "* ]] || needs_i386=true
    if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
        # What root's install below runs, as lines to copy (apt asks before it installs), and the
        # locales that are missing too, so that one round installs all.
        echo "This needs Debian packages that are missing; install them as root:" >&2
        if $needs_i386; then
            echo "    sudo dpkg --add-architecture i386" >&2
        fi
        install="sudo apt-get update && sudo apt-get install --no-install-recommends ${missing[*]}"
        ! $again || install+=" && sudo $(cd "$(dirname "$0")" && pwd)/install-deps.sh ${tasks[*]}"
        echo "    $install" >&2
        locale_lines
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
# builds the second time in et_EE's. locale-gen makes those that /etc/locale.gen names.
if [ ${#locales[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "This needs the locales ${locales[*]}, which only root can generate:" >&2
        locale_lines
        exit 1
    fi
    for name in "${locales[@]}"; do
        grep -qx "$name UTF-8" /etc/locale.gen 2>/dev/null ||
            if grep -q "^# *$name UTF-8\$" /etc/locale.gen 2>/dev/null; then
                sed -i "s/^# *\\($name UTF-8\\)\$/\\1/" /etc/locale.gen
            else
                echo "$name UTF-8" >>/etc/locale.gen
            fi
    done
    echo "Generating the locales ${locales[*]}"
    locale-gen >/dev/null
fi
