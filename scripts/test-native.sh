#!/usr/bin/env bash
# Native suites (unit and integration) through CTest on the main build.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)" --timeout 600
