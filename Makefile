# The user-facing commands. Each does its own set-up: missing build tools are
# installed (or named) by tools/deps.sh, and the build is made when needed.

BUILD      ?= build
ASAN_BUILD ?= build-asan
PREFIX     ?= /usr
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all deps deps-test configure build demo test test-asan test-valgrind bench install manual clean

all: build

# What building takes; the unit tests also need GoogleTest.
deps:
	@sh tools/deps.sh build

deps-test:
	@sh tools/deps.sh test

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	tclsh examples/tour.tcl

test: deps-test
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DQUZ_UNIT_TESTS=ON $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure

test-asan: deps-test
	CXX=g++ cmake -S . -B $(ASAN_BUILD) -DQUZ_SANITIZE=ON -DQUZ_UNIT_TESTS=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure

# valgrind itself is installed (or named) by the script.
test-valgrind: build
	sh tools/valgrind-tests.sh $(BUILD)

bench: build
	@sh tools/deps.sh bench
	cmake --build $(BUILD) --target benchloop
	tclsh bench/all.tcl

install: build
	@sh tools/deps.sh install
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# The manual is written in doctools (doc/*.man); its Markdown rendering
# (doc/*.md) is committed, so that the pages read well where the sources are
# browsed. Run this after changing a page: the tests check that they agree.
manual: deps
	tclsh tools/manual.tcl markdown doc doc/*.man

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
