# SPDX-License-Identifier: MIT
# The common commands; `make help` lists them. Each is one call of one script of scripts/ or
# bench/ (which installs what it needs and runs as many jobs at once as scripts/lib.sh says), or
# of CMake with a preset of CMakePresets.json, which holds the ways to build.
.PHONY: help build run test test-xterm windows test-windows dist reproducible packager-builds check \
    format fuzz bench stress clean clean-roots clean-room test-arch test-arches test-cross
.DEFAULT_GOAL := help

help: ## list the targets, and the variables that they take
	@awk -F ':.*## ' '/^[a-z%-]+:.*## / { printf "  make %-16s %s\n", $$1, $$2 }' $(MAKEFILE_LIST)
	@echo "Variables, on make's command line (make test-arch ARCH=s390x) or in the environment:"
	@awk '/^## [A-Z_]+ / { sub(/^## /, ""); print "  " $$0 }' $(MAKEFILE_LIST)

# The variables that the targets take, which `make help` lists, each as "## NAME  what it is".
## ARCH                  test-arch's and test-cross's architecture, as Debian names it
## CLEAN_ROOM_CHECKS     clean-room's one check, newcomer or packager (both unless set)
## CTEST_PARALLEL_LEVEL  how many jobs the scripts and ctest run at once (one per core unless set)
## SOURCE_DATE_EPOCH     dist's time for the release, seconds since 1970 (the commit's unless set)
## DEB_BUILD_OPTIONS     nocheck: reproducible builds the Debian package without its tests
## SEQUENCE_DEMO_ROOTS   where the Debian roots are kept (~/.cache/sequence-demo/roots unless set)

# A preset's build folder, configured the first time a target needs it, once what its build
# needs is installed; later builds configure it again by themselves when CMake's files change.
build/%/build.ninja:
	@scripts/install-deps.sh $(if $(filter windows,$*),windows,build) >&2
	@cmake --preset $* >&2

# Build messages go to stderr, so that `make run`'s standard output is the program's alone.
build: build/gcc/build.ninja ## build the native program (build/gcc/sequence-demo), nothing else
	@cmake --build --preset gcc --target sequence-demo >&2

run: build ## build the program, then run it in this terminal
	@build/gcc/sequence-demo

test: ## build with g++ and clang++ and run the whole native suite
	@scripts/test.sh

test-xterm: build ## run the program in xterm on a virtual X display, as a user types and pastes
	@scripts/test-xterm.sh

windows: build/windows/build.ninja ## cross-build the 32-bit Windows program (build/windows/sequence-demo.exe) alone
	@cmake --build --preset windows --target sequence-demo

test-windows: ## build the Windows program and its tests, and run them under Wine
	@scripts/test.sh windows

dist: ## as root on amd64, of HEAD: the release (source archive, Debian source package, .deb, zip, tarball), tested, then in dist/
	@scripts/dist.sh

reproducible: ## of HEAD, as root or a user who may open /dev/fuse: build it twice with reprotest, under Debian's variations, and compare
	@scripts/reproducible.sh

packager-builds: ## build as packagers do: plain cmake with FORTIFY 3, Debian's flags and noopt, a linker without -z, no tests
	@scripts/packager-builds.sh

# CLEAN_ROOM_CHECKS names one of clean-room's checks (newcomer, packager); else both.
clean-room: ## as root: a newcomer's make run and make test in a new Debian root, as a user with sudo; the source archive built by the README's commands with Debian 11's CMake
	@scripts/clean-room.sh $(CLEAN_ROOM_CHECKS)

test-arch: ## of HEAD: the Debian package built and tested by sbuild in a bookworm root of ARCH (ARCH=s390x), under qemu-user where foreign (root to enable its emulator)
	@scripts/test-arch.sh $(or $(ARCH),$(error name the architecture: make test-arch ARCH=s390x))

test-arch-%: ## make test-arch for the architecture after the dash (make test-arch-i386, as CI does)
	@scripts/test-arch.sh $*

test-debian-%: ## of HEAD: make test-arch ARCH=amd64 in a root of another Debian suite, such as trixie or sid (make test-debian-sid)
	@scripts/test-arch.sh --suite $* amd64

test-arches: ## of HEAD, as root for the emulators: make test-arch for each of bookworm's nine release architectures, side by side
	@scripts/test-arch.sh amd64 arm64 armel armhf i386 mips64el mipsel ppc64el s390x

test-cross: ## of HEAD, as root for the emulator: the Debian package cross-built by sbuild for ARCH (ARCH=arm64), its program run under qemu-user
	@scripts/test-arch.sh --cross $(or $(ARCH),$(error name the architecture: make test-cross ARCH=arm64))

check: ## the quality gates: format, licence, clang-tidy, cppcheck, sanitizers, valgrind
	@scripts/check.sh

format: ## format every C++ file with .clang-format, and name those that it changed
	@scripts/format.sh

fuzz: ## fuzz the key decoder with libFuzzer for 60 s, from the corpus in tests/fuzz/corpus/
	@scripts/fuzz.sh

bench: build ## instructions, memory and key-to-exit times against their goals
	@bench/measure.sh build/gcc

stress: ## run the native suite 20 times with every core busy, to show it does not flake
	@scripts/stress-tests.sh 20 gcc

clean: ## remove build/ and dist/
	rm -rf build dist

clean-roots: ## remove the kept Debian roots and tarballs (~/.cache/sequence-demo/roots), which are made again when needed
	@scripts/debian-root.sh clean
