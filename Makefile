# Korvane POS: one entry point for set-up, build, run and test.
SHELL := /bin/bash
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
WIN_BUILD_DIR ?= build-win
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
  CMAKE_FLAGS += -DKORVANE_WERROR=ON
endif

.PHONY: all setup build page configure native host windows run test test-native test-asan test-page test-backend test-e2e test-windows bench clean

all: build

setup:
	@bash scripts/setup.sh

# The page is built again only when its inputs changed (see the script).
page: setup
	@bash scripts/build-page.sh

# CMake configures again only for a new build folder or other flags; a change to
# the CMake files is picked up by the build itself.
configure: page
	@flags="-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)"; \
	if [ ! -f $(BUILD_DIR)/build.ninja ] || [ "$$(cat $(BUILD_DIR)/.korvane-configure 2>/dev/null)" != "$$flags" ]; then \
	  cmake -S . -B $(BUILD_DIR) $$flags > /dev/null && echo "$$flags" > $(BUILD_DIR)/.korvane-configure; \
	fi

native: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only what `make run` starts: the desktop host (no tests, no benchmarks).
host: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target korvane-pos

build: native

# The Windows edition, cross-built with MinGW-w64; its libraries are built once per
# machine, into a cache outside the checkout (~/.cache/korvane/windows-deps, rebuilt when
# the script or a source version changes), which $(WIN_BUILD_DIR)/deps links to. It embeds
# the same page build, compressed by the native build's generator.
windows: native
	@bash scripts/setup-windows.sh
	@bash scripts/build-windows-deps.sh $(WIN_BUILD_DIR)/deps
	cmake -S . -B $(WIN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DKORVANE_WINDOWS_DEPS=$(WIN_BUILD_DIR)/deps \
	  -DKORVANE_ASSET_TABLE_GEN=$(abspath $(BUILD_DIR))/native/host/assets/korvane_asset_table_gen \
	  $(CMAKE_FLAGS) > /dev/null
	cmake --build $(WIN_BUILD_DIR) -j $(JOBS)

run: host
	@bash scripts/run.sh

# The moment make started, so that the time `make test` reports counts its builds too.
RUN_STARTED := $(shell date +%s)

test: build windows
	@KORVANE_RUN_STARTED=$(RUN_STARTED) bash scripts/test-all.sh

test-native: build
	@bash scripts/test-native.sh

test-asan: page
	@bash scripts/test-asan.sh

test-page: setup
	@bash scripts/test-page.sh

test-backend: setup
	@bash scripts/test-backend.sh

test-e2e: build
	@bash scripts/test-e2e.sh

test-windows: windows
	@bash scripts/test-windows.sh

bench: build
	@bash scripts/bench.sh

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(WIN_BUILD_DIR) dist
