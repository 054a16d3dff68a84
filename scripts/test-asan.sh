#!/usr/bin/env bash
# The native unit tests again under AddressSanitizer and UBSan (no window, no daemons).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${ASAN_DIR:-build-asan}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON \
  -DKORVANE_BUILD_BENCH=OFF ${CI:+-DKORVANE_WERROR=ON} > /dev/null
cmake --build "$dir" -j "$(nproc)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" -L unit --timeout 600
