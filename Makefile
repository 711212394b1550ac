# Set-up and everyday commands. Every target installs the Debian packages it needs first (only the
# missing ones, as root or through sudo), so a fresh machine needs nothing but make.
PACKAGES := cmake g++ make pkg-config ccache libssl-dev libsdl2-dev liblua5.1-0-dev zlib1g-dev \
            libpng-dev libjpeg62-turbo-dev \
            libepoxy-dev libegl-dev libgl1-mesa-dri \
            libfreetype-dev libfontconfig-dev libharfbuzz-dev \
            fonts-dejavu-core fonts-ipaexfont-gothic fonts-ipaexfont-mincho \
            libgtest-dev libgmock-dev libbenchmark-dev \
            xvfb xdotool
# The sanitizer and fuzz build uses clang; its runtime (libFuzzer, the sanitizers) must be of the
# same version, so both are named by it.
CLANG_VERSION ?= 14
SAN_PACKAGES := clang-$(CLANG_VERSION) libclang-rt-$(CLANG_VERSION)-dev
JOBS ?= $(shell nproc)
# Fuzz targets run side by side, each on its own core. `make fuzz` shares FUZZ_BUDGET seconds of
# wall time evenly among them; FUZZ_SECONDS sets each target's time instead, and `make fuzz-long`
# gives each FUZZ_LONG_SECONDS.
FUZZ_JOBS ?= $(JOBS)
FUZZ_TARGETS := $(sort $(basename $(notdir $(wildcard tests/fuzz/fuzz_*.cpp))))
FUZZ_BUDGET ?= 570
FUZZ_SECONDS ?= $(shell echo $$(( $(FUZZ_BUDGET) * $(FUZZ_JOBS) / $(words $(FUZZ_TARGETS)) )))
FUZZ_LONG_SECONDS ?= 600
SHELL := /bin/bash
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
DEMO ?= games/demo

# Developers' builds (build, test, bench) keep warnings fatal; `make run` is for players, whose
# newer compiler may warn where ours did not.
CONFIGURE := cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# One clang build at -O1 with ASan and UBSan serves both the sanitizer tests and the fuzz targets
# (every object also carries the fuzzer's coverage instrumentation), so neither repeats the other.
CONFIGURE_SAN := CC=clang-$(CLANG_VERSION) CXX=clang++-$(CLANG_VERSION) cmake -S . -B build-san \
                 -DCMAKE_BUILD_TYPE=Sanitize -DSOLVANE_SANITIZE=ON -DSOLVANE_FUZZ=ON -DSOLVANE_TESTS=ON \
                 -DSOLVANE_BENCH=OFF -DSOLVANE_WERROR=ON
# Leaks are checked; system libraries' own allocations are fenced off in the code
# (platform/ForeignAllocations.h). UBSan findings end the process like ASan's (-fno-sanitize-recover).
# The leak checker does not follow the thread-local blocks of libraries opened at run time (only
# the video driver's): after the driver is unloaded it can be left holding a stale block range and
# crash while scanning it, instead of reporting.
SAN_ENV := ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1
# Should the leak checker itself still crash on the way out ("has encountered a fatal error": no
# leak was found, the check did not finish), the failed tests run once more; any other failure
# fails again and stands.
LSAN_CRASH := LeakSanitizer has encountered a fatal error

.PHONY: all deps deps-san deps-fuzz build test run bench asan asan-test fuzz fuzz-long clean demo-title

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

deps-san: deps
	$(call install_missing,$(SAN_PACKAGES))

deps-fuzz: deps-san

# The engine, its tools and the tests; the benchmarks only with `make bench`.
build: deps
	$(CONFIGURE) -DSOLVANE_BENCH=OFF -DSOLVANE_WERROR=ON
	cmake --build build -j$(JOBS)

test: build
	cd build && ctest --output-on-failure -j$(JOBS)

# With a display the demo plays in a window for the player's clicks; without one it plays headless
# with the demo's input file and writes its last frame to build/demo.png.
run: deps
	$(CONFIGURE) -DSOLVANE_WERROR=OFF
	cmake --build build -j$(JOBS) --target solvane
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  build/solvane $(DEMO); \
	else \
	  echo "No display: playing $(DEMO) headless"; \
	  build/solvane --headless --frames 900 --input $(DEMO)/demo.input --screenshot build/demo.png $(DEMO) && \
	  if [ -f build/demo.png ]; then echo "Screenshot: build/demo.png"; fi; \
	fi

# The demo's title card is drawn by the font tool from the two lines of its argument file
# (ATTRIBUTES, TEXT); a test draws it again and compares.
DEMO_TITLE_ARGS := tools/solvane-font/demo-title.args
demo-title: build
	mapfile -t args < $(DEMO_TITLE_ARGS) && \
	  build/solvane-font --game $(DEMO) render --out $(DEMO)/image/title.png "$${args[0]}" "$${args[1]}"

bench: deps
	$(CONFIGURE) -DSOLVANE_BENCH=ON -DSOLVANE_WERROR=ON
	cmake --build build -j$(JOBS) --target solvane_bench
	build/bench/solvane_bench --benchmark_counters_tabular=true

asan: deps-san
	$(CONFIGURE_SAN)
	cmake --build build-san -j$(JOBS)

asan-test: asan
	cd build-san && $(SAN_ENV) ctest --output-on-failure -j$(JOBS) || \
	  { grep -q "$(LSAN_CRASH)" Testing/Temporary/LastTest.log && \
	    echo "The leak checker crashed in a test; running the failed tests again" && \
	    $(SAN_ENV) ctest --output-on-failure --rerun-failed; }

# Each fuzz target runs for FUZZ_SECONDS on a scratch copy of its seed corpus; only the fuzz targets
# (and the engine library under them) are built here. Any finding fails the pass (tests/fuzz/run-fuzz.sh).
fuzz: deps-san
	$(CONFIGURE_SAN)
	cmake --build build-san -j$(JOBS) --target solvane_fuzz
	tests/fuzz/run-fuzz.sh build-san $(FUZZ_SECONDS) $(FUZZ_JOBS)

fuzz-long:
	$(MAKE) fuzz FUZZ_SECONDS=$(FUZZ_LONG_SECONDS)

clean:
	rm -rf build build-san build-asan build-fuzz
