# Set-up, build and test entry points. See README.md.
#
# Each target installs the Debian packages of its purpose (scripts/install-deps.sh) and builds
# what it needs: build and demo the libraries and programs only, test the same build directory
# again with the tests (the libraries already compiled are kept), asan, bench and fuzz build
# directories of their own.
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
BUILD_TYPE ?= RelWithDebInfo

.PHONY: all build test asan bench fuzz demo install clean

all: build

build:
	@sh scripts/install-deps.sh build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DPAGESIFT_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

test:
	@sh scripts/install-deps.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DPAGESIFT_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

asan:
	@sh scripts/install-deps.sh test
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DPAGESIFT_SANITIZE=ON -DPAGESIFT_TESTS=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=fast_unwind_on_malloc=0 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

bench:
	@sh scripts/install-deps.sh bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DPAGESIFT_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	sh scripts/run-benchmarks.sh $(BENCH_BUILD)

# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each for FUZZ_SECONDS.
fuzz:
	@sh scripts/install-deps.sh fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAGESIFT_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	sh scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Builds, lays out a demo installation below $(BUILD)/demo, runs pagesift on the bundled
# sample site and prints its results.
demo: build
	sh scripts/demo.sh $(BUILD)

# Installs the programs, the default stop list and options file, the README and the man
# pages below $(DESTDIR)$(PREFIX).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
