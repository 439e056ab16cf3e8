# SPDX-License-Identifier: MIT
# The common commands. CMakePresets.json holds the ways to build; scripts/ does the rest.
.PHONY: build run test windows test-windows dist reproducible check format bench clean

# Build messages go to stderr, so that `make run`'s standard output is the program's alone.
build:
	@scripts/install-deps.sh build >&2
	@[ -f build/gcc/build.ninja ] || cmake --preset gcc >&2
	@cmake --build --preset gcc --target sequence-demo >&2

run: build
	@scripts/run.sh build/gcc/sequence-demo

test:
	@scripts/install-deps.sh test
	cmake --workflow --preset gcc
	cmake --workflow --preset clang

# The 32-bit Windows program, cross-built: build/windows/sequence-demo.exe.
windows:
	@scripts/install-deps.sh windows
	@[ -f build/windows/build.ninja ] || cmake --preset windows
	@cmake --build --preset windows

# The Windows program and its tests, run under Wine in a Russian locale and a scratch prefix.
test-windows:
	@scripts/install-deps.sh windows wine
	cmake --workflow --preset windows </dev/null

# The release archives in dist/ (the Windows zip, the Linux tarball, SHA256SUMS), then a test of
# what they hold, unpacked, under Wine and natively.
dist:
	@scripts/install-deps.sh build windows wine dist
	scripts/dist.sh
	@[ -f build/gcc/build.ninja ] || cmake --preset gcc >/dev/null
	@cmake --build --preset gcc --target expected-output >/dev/null
	tests/in_terminal.py 300 tests/dist_test.py dist build/gcc/tests/expected-output

# Two builds of this commit in scratch clones, which must give the same bytes for every artifact.
reproducible:
	@scripts/install-deps.sh build windows
	scripts/reproducible.sh

# The quality gates: formatting, clang-tidy, cppcheck, sanitizers and valgrind; see scripts/check.sh.
check:
	@scripts/install-deps.sh test windows check
	@scripts/check.sh

format:
	@scripts/install-deps.sh check
	git ls-files -- '*.cpp' '*.h' | xargs clang-format -i

# Instructions and peak memory of the program against the floor program in bench/, and how
# soon each kind of key ends the wait.
bench: build
	@cmake --build --preset gcc --target floor key-latency >&2
	@bench/measure.sh build/gcc

clean:
	rm -rf build dist
