# Vantor: the two commands are 'make test' and 'make demo'.
BUILD    ?= build
HOST     := $(BUILD)/host
WIN      := $(BUILD)/win
JOBS     ?= $(shell nproc)
# The installer checks language files with this key; by default the host tree
# generates a development key pair (never committed).
PUBLIC_KEY ?= $(abspath $(HOST))/devkey/public.key

.PHONY: all bootstrap configure build test test-host test-win demo screenshots bench fuzz clean

all: build

bootstrap:
	@if [ "$$(id -u)" = 0 ]; then scripts/bootstrap; else sudo scripts/bootstrap; fi

$(HOST)/build.ninja:
	cmake -S . -B $(HOST) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(WIN)/build.ninja:
	cmake -S . -B $(WIN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DVANTOR_PUBLIC_KEY=$(PUBLIC_KEY) \
	  -DVANTOR_HOST_BIN=$(abspath $(HOST))/bin

configure: bootstrap $(HOST)/build.ninja $(WIN)/build.ninja

build: configure
	cmake --build $(HOST) -j $(JOBS)
	cmake --build $(WIN) -j $(JOBS)

test-host: build
	ctest --test-dir $(HOST) --output-on-failure -j $(JOBS)

test-win: build
	ctest --test-dir $(WIN) --output-on-failure -j $(JOBS); rc=$$?; \
	scripts/wine-run --prefix $(WIN)/wineprefix --stop; exit $$rc

test: build
	@rc=0; \
	ctest --test-dir $(HOST) --output-on-failure -j $(JOBS) || rc=1; \
	ctest --test-dir $(WIN) --output-on-failure -j $(JOBS) || rc=1; \
	scripts/wine-run --prefix $(WIN)/wineprefix --stop; \
	exit $$rc

demo: build
	scripts/demo $(BUILD)

# Benchmarks print figures; run them on a quiet machine.
bench: build
	scripts/wine-run --prefix $(WIN)/wineprefix $(WIN)/bin/bench_extract.exe
	scripts/wine-run --prefix $(WIN)/wineprefix $(WIN)/bench/ring/bench_ring.exe
	bench/install/run $(BUILD)

# The damage campaign: FUZZ_CASES damaged inputs per reader, none may crash or hang;
# crash inputs land in $(WIN)/fuzz-crashes.
FUZZ_CASES ?= 100000
FUZZ_SEED  ?= 1
FUZZ_JOBS  ?= 2
fuzz: build
	scripts/wine-run --prefix $(WIN)/wineprefix $(WIN)/bin/bench_fuzz.exe --cases $(FUZZ_CASES) \
	  --seed $(FUZZ_SEED) --jobs $(FUZZ_JOBS) --crash-dir $(WIN)/fuzz-crashes; rc=$$?; \
	scripts/wine-run --prefix $(WIN)/wineprefix --stop; exit $$rc

screenshots: build
	ctest --test-dir $(WIN) --output-on-failure -L screenshot

clean:
	rm -rf $(BUILD)
