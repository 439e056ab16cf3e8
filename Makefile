# SPDX-License-Identifier: MIT
# The common commands; `make help` lists them. CMakePresets.json holds the ways to build;
# scripts/ does the rest.
.PHONY: help build run test windows test-windows dist reproducible packager-builds check \
    format bench stress clean
.DEFAULT_GOAL := help

# Tests run in parallel, as many at once as there are cores.
export CTEST_PARALLEL_LEVEL ?= $(shell nproc)

help: ## list the targets
	@awk -F ':.*## ' '/^[a-z-]+:.*## / { printf "  make %-16s %s\n", $$1, $$2 }' $(MAKEFILE_LIST)

# Build messages go to stderr, so that `make run`'s standard output is the program's alone.
build: ## build the native program (build/gcc/sequence-demo), nothing else
	@scripts/install-deps.sh build >&2
	@[ -f build/gcc/build.ninja ] || cmake --preset gcc >&2
	@cmake --build --preset gcc --target sequence-demo >&2

run: build ## build the program, then run it readably in this terminal
	@scripts/run.sh build/gcc/sequence-demo

test: ## build with g++ and clang++ and run the whole native suite
	@scripts/install-deps.sh test
	@scripts/test.sh

windows: ## cross-build the 32-bit Windows program (build/windows/sequence-demo.exe) alone
	@scripts/install-deps.sh windows
	@[ -f build/windows/build.ninja ] || cmake --preset windows
	@cmake --build --preset windows --target sequence-demo

test-windows: ## build the Windows program and its tests, and run them under Wine
	@scripts/install-deps.sh windows wine
	cmake --workflow --preset windows </dev/null

dist: ## the release in dist/ (zip, tarball, .deb, SHA256SUMS), then test it in a terminal
	@scripts/install-deps.sh build windows wine dist
	scripts/dist.sh
	@[ -f build/gcc/build.ninja ] || cmake --preset gcc >/dev/null
	@cmake --build --preset gcc --target expected-output >/dev/null
	tests/in_terminal.py 300 tests/dist_test.py dist build/gcc/tests/expected-output

reproducible: ## build this commit twice in scratch clones and compare every artifact
	@scripts/install-deps.sh build windows dist
	scripts/reproducible.sh

packager-builds: ## build as packagers do: plain cmake with FORTIFY 3, and with Debian's flags
	@scripts/install-deps.sh build dist
	@scripts/packager-builds.sh

check: ## the quality gates: format, licence, clang-tidy, cppcheck, sanitizers, valgrind
	@scripts/install-deps.sh test windows check
	@scripts/check.sh

format: ## format every C++ file with .clang-format
	@scripts/install-deps.sh check
	git ls-files -- '*.cpp' '*.h' | xargs clang-format -i

bench: build ## instructions, memory and key-to-exit times against their goals
	@cmake --build --preset gcc --target floor key-latency >&2
	@bench/measure.sh build/gcc

stress: ## run the native suite 20 times with every core busy, to show it does not flake
	@scripts/install-deps.sh test
	@[ -f build/gcc/build.ninja ] || cmake --preset gcc
	@cmake --build --preset gcc
	@scripts/stress-tests.sh 20 build/gcc

clean: ## remove build/ and dist/
	rm -rf build dist
