#!/usr/bin/env bash
# Runs every benchmark on demand (never part of `make test`). Figures are ratios
# within one run, so compare them only with figures from the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
shopt -s nullglob
for bench in "$build"/bench/bench_* "$build"/native/printers/bench_*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench"
done
for script in scripts/bench-*.sh; do
  echo "== $(basename "$script")"
  bash "$script"
done
