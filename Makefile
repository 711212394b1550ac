# Set-up and everyday commands. Every target installs the Debian packages it needs first (only the
# missing ones, as root or through sudo), so a fresh machine needs nothing but make.
PACKAGES := cmake g++ make pkg-config libssl-dev libsdl2-dev liblua5.1-0-dev zlib1g-dev \
            libpng-dev libjpeg62-turbo-dev \
            libepoxy-dev libegl-dev libgl1-mesa-dri \
            libgtest-dev libgmock-dev libbenchmark-dev \
            xvfb xdotool
FUZZ_PACKAGES := clang libclang-rt-14-dev
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 45
SHELL := /bin/bash
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
DEMO ?= games/demo

.PHONY: all deps deps-fuzz build test run bench asan asan-test fuzz clean

all: build

define install_missing
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

deps-fuzz: deps
	$(call install_missing,$(FUZZ_PACKAGES))

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j$(JOBS)

test: build
	cd build && ctest --output-on-failure -j$(JOBS)

# With a display the demo plays in a window for the player's clicks; without one it plays headless
# with the demo's input file and writes its last frame to build/demo.png.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  build/solvane $(DEMO); \
	else \
	  echo "No display: playing $(DEMO) headless"; \
	  build/solvane --headless --frames 900 --input $(DEMO)/demo.input --screenshot build/demo.png $(DEMO) && \
	  if [ -f build/demo.png ]; then echo "Screenshot: build/demo.png"; fi; \
	fi

bench: build
	build/bench/solvane_bench --benchmark_counters_tabular=true

asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSOLVANE_SANITIZE=ON -DSOLVANE_BENCH=OFF
	cmake --build build-asan -j$(JOBS)

asan-test: asan
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j$(JOBS)

# Each fuzz target runs for FUZZ_SECONDS on a scratch copy of its seed corpus.
fuzz: deps-fuzz
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSOLVANE_FUZZ=ON -DSOLVANE_TESTS=OFF -DSOLVANE_BENCH=OFF
	cmake --build build-fuzz -j$(JOBS)
	@set -e; for f in build-fuzz/tests/fuzz/fuzz_*; do \
	  name=$$(basename $$f); corpus=build-fuzz/corpus/$$name; mkdir -p $$corpus; \
	  if [ -d tests/fuzz/corpus/$$name ]; then cp -r tests/fuzz/corpus/$$name/. $$corpus/; fi; \
	  echo "== $$name for $(FUZZ_SECONDS)s"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 \
	      -artifact_prefix=build-fuzz/ $$corpus 2>&1 | tail -n 12; \
	  test $${PIPESTATUS[0]} -eq 0; \
	done

clean:
	rm -rf build build-asan build-fuzz
