# The user-facing commands. Each does its own set-up: missing build tools are
# installed (or named) by tools/deps.sh, and the build is made when needed.

BUILD      ?= build
ASAN_BUILD ?= build-asan
PREFIX     ?= /usr
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all deps build demo test test-asan test-valgrind bench install clean

all: build

deps:
	@sh tools/deps.sh

$(BUILD)/Makefile: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS)

build: deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	tclsh examples/tour.tcl

test: build
	cd $(BUILD) && ctest --output-on-failure

$(ASAN_BUILD)/Makefile: CMakeLists.txt | deps
	CXX=g++ cmake -S . -B $(ASAN_BUILD) -DQUZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_ARGS)

test-asan: deps $(ASAN_BUILD)/Makefile
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure

test-valgrind: build
	sh tools/valgrind-tests.sh $(BUILD)

bench: build
	tclsh bench/all.tcl

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

# Fuzz targets (clang, libFuzzer, address and undefined-behaviour sanitizers),
# built into fuzz/out/; see fuzz/README.md. fuzz-smoke runs each target for
# FUZZ_TIME seconds on a copy of its seed corpus and fails on any fault.
FUZZ_TIME ?= 60

.PHONY: fuzz fuzz-smoke

fuzz:
	@sh fuzz/deps.sh
	$(MAKE) -C fuzz -j $(JOBS)

fuzz-smoke: fuzz
	sh fuzz/run.sh $(FUZZ_TIME)
