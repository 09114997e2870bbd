# The user-facing commands. Each does its own set-up: missing build tools are
# installed (or named) by tools/deps.sh, and the build is made when needed.
# A target's rule line ends with its description, which make help lists.

BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
PREFIX     ?= /usr
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all help deps deps-test configure build demo test test-asan test-valgrind bench install uninstall manual clean

all: build ## build the package, as make build does

help: ## list the targets, one line each
	@awk -F ':.*## ' '/^[a-z][a-z-]*:.*## / { printf "%-15s %s\n", $$1, $$2 }' $(firstword $(MAKEFILE_LIST))

# What building takes; the unit tests also need GoogleTest.
deps: ## install (or name) what the build needs
	@sh tools/deps.sh build

deps-test: ## install (or name) what the tests need as well
	@sh tools/deps.sh test

configure: deps ## configure the build directory, build/
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS)

build: configure ## build the package, quz::util and the man pages
	cmake --build $(BUILD) -j $(JOBS)

demo: build ## run the tour, examples/tour.tcl
	tclsh examples/tour.tcl

# CTest shows a test's output only when the test fails: the closing line of
# the script tests and what became of the PostgreSQL tests follow its own.
test: deps-test ## build and run every test, unit and script
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DQUZ_UNIT_TESTS=ON $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	@status=0; (cd $(BUILD) && ctest --output-on-failure) || status=$$?; \
	    sh tools/test-summary.sh $(BUILD); exit $$status

test-asan: deps-test ## the tests built with AddressSanitizer and UBSan, in build-asan/
	CXX=g++ cmake -S . -B $(ASAN_BUILD) -DQUZ_SANITIZE=ON -DQUZ_UNIT_TESTS=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	@status=0; (cd $(ASAN_BUILD) && ctest --output-on-failure) || status=$$?; \
	    sh tools/test-summary.sh $(ASAN_BUILD); exit $$status

# valgrind itself is installed (or named) by the script.
test-valgrind: build ## the script tests under valgrind's memcheck
	sh tools/valgrind-tests.sh $(BUILD)

# The benchmarks run on a build of their own, in build-bench/, with the
# expression switch (::quz::exprpath), whose counts give the share of the
# tuples whose expressions were evaluated natively.
bench: deps ## timings, beside SQLite's where it is installed (bench/), in build-bench/
	@sh tools/deps.sh bench
	cmake -S . -B $(BENCH_BUILD) -DQUZ_EXPR_SWITCH=ON $(CMAKE_ARGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target quz benchloop
	QUZ_BUILD_DIR=$(BENCH_BUILD) tclsh bench/all.tcl

# CMake lists the files that it installs in install_manifest.txt of the
# build, which every install from the build rewrites (the tests make some);
# install keeps a copy, installed_files.txt, which uninstall reads. Give
# uninstall the DESTDIR that install was given.
install: build ## install below $DESTDIR$PREFIX (PREFIX=/usr by default)
	@sh tools/deps.sh install
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)
	cp $(BUILD)/install_manifest.txt $(BUILD)/installed_files.txt

uninstall: ## remove what the last make install put in place
	DESTDIR=$(DESTDIR) cmake -DMANIFEST=$(BUILD)/installed_files.txt -P tools/uninstall.cmake

# The manual is written in doctools (doc/*.man); its Markdown rendering
# (doc/*.md) is committed, so that the pages read well where the sources are
# browsed. Run this after changing a page: the tests check that they agree.
# The page of quz::util shows the picture that the tour draws of its schema,
# doc/tour-schema.svg: drawn again here where Graphviz's dot is installed.
manual: build ## render doc/*.md from doc/*.man, and the tour's schema picture
	tclsh tools/manual.tcl markdown doc doc/*.man
	@sh tools/tour-picture.sh doc/tour-schema.svg

clean: ## remove the build directories
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD)

# Fuzz targets (clang, libFuzzer, address and undefined-behaviour sanitizers),
# built into fuzz/out/; see fuzz/README.md. fuzz-smoke runs each target for
# FUZZ_TIME seconds on a copy of its seed corpus and fails on any fault.
FUZZ_TIME ?= 60

.PHONY: fuzz fuzz-smoke

fuzz: ## build the fuzz targets into fuzz/out/
	@sh fuzz/deps.sh
	$(MAKE) -C fuzz -j $(JOBS)

fuzz-smoke: fuzz ## run each fuzz target for FUZZ_TIME seconds (60 by default)
	sh fuzz/run.sh $(FUZZ_TIME)
