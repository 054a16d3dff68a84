# Korvane POS: one entry point for set-up, build, run and test.
SHELL := /bin/bash
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
  CMAKE_FLAGS += -DKORVANE_WERROR=ON
endif

.PHONY: all setup build page native run test test-native test-asan test-page test-backend test-e2e bench clean

all: build

setup:
	@bash scripts/setup.sh

page: setup
	npx vite build --logLevel warn

native: page
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) > /dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

build: native

run: build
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
