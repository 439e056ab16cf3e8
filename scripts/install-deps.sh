#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what a task of this project needs and the machine lacks, from Debian's packages.
# Usage: scripts/install-deps.sh TASK...
#   TASK: build, test, windows (the cross-build), wine (running it), dist (the Debian package and
#   its checks) or check (the quality gates)
# Only root can install; anyone else is told the commands to run as root, and the script fails.
set -euo pipefail

missing=()
needs_i386=false
needs_russian_locale=false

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
        need man man-db
        ;;
    check)
        need clang-format clang-format
        need clang-tidy clang-tidy
        need run-clang-tidy clang-tidy
        need cppcheck cppcheck
        need valgrind valgrind
        [ -e "$(clang++ -print-file-name=libclang_rt.asan-x86_64.a 2>/dev/null)" ] ||
            missing+=(libclang-rt-dev)
        ;;
    windows)
        need cmake cmake
        need ninja ninja-build
        need i686-w64-mingw32-g++-win32 g++-mingw-w64-i686-win32
        need_file /usr/src/googletest/CMakeLists.txt googletest
        need python3 python3
        ;;
    dist)
        need dpkg-deb dpkg
        need dpkg-shlibdeps dpkg-dev
        need lintian lintian
        need man man-db
        ;;
    wine)
        need wine wine
        if [ "$(dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null)" != "install ok installed" ]; then
            missing+=(wine32:i386)
            needs_i386=true
        fi
        need_file /usr/share/i18n/locales/ru_RU locales
        locale -a 2>/dev/null | grep -qix 'ru_RU.utf-\?8' || needs_russian_locale=true
        ;;
    *)
        echo "install-deps: unknown task '$task'" >&2
        exit 2
        ;;
    esac
done

if [ ${#missing[@]} -gt 0 ]; then
    mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
    if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
        echo "This needs Debian packages that are missing; install them as root:" >&2
        if $needs_i386; then
            echo "    sudo dpkg --add-architecture i386 && sudo apt-get update" >&2
        fi
        echo "    sudo apt-get install ${missing[*]}" >&2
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

# Wine takes its Windows code pages from the locale: ru_RU gives ANSI 1251 and OEM 866.
if $needs_russian_locale; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Wine needs the Russian locale, which only root can generate:" >&2
        echo "    sudo localedef -i ru_RU -f UTF-8 ru_RU.UTF-8" >&2
        exit 1
    fi
    echo "Generating the locale ru_RU.UTF-8"
    localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
fi
