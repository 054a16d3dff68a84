# Korvane POS: one entry point for set-up, build, run and test.
SHELL := /bin/bash
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
  CMAKE_FLAGS += -DKORVANE_WERROR=ON
endif

.PHONY: all setup build page configure native host run test test-native test-asan test-page test-backend test-e2e bench clean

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

run: host
	@bash scripts/run.sh

test: build
	@bash scripts/test-all.sh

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

bench: build
	@bash scripts/bench.sh

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) dist
