#!/usr/bin/env bash
# On demand: print_raw of a 2 KB receipt through the Win32 spooler under Wine against
# the same job through the CUPS layer, each against its own private cupsd, as a ratio
# within this one run. Needs the Linux build (build) and the Windows build (build-win).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
win_build=${WIN_BUILD_DIR:-build-win}
linux_bench="$build/native/printers/bench_printers"
win_bench="$win_build/native/printers/bench_win32_print_raw.exe"
if [ ! -x "$linux_bench" ] || [ ! -f "$win_bench" ]; then
  echo "bench-windows-spooler: needs $linux_bench and $win_bench (make build windows); skipped"
  exit 0
fi
prefix=$(sed -n 's/^KORVANE_WINEPREFIX:PATH=//p' "$win_build/CMakeCache.txt")
trap 'bash scripts/wine-env.sh stop "$prefix"' EXIT
bash scripts/wine-env.sh start "$prefix"

win_line=$(bash native/printers/tests/win32-spooler-sandbox.sh \
  scripts/wine-run.sh --prefix="$prefix" "$win_bench" 200 | grep '^win32_print_raw_receipt ')
win_ns=${win_line##* }
# The console line: "print_raw_receipt/min_time:1.000   <time> <unit>   <cpu> <unit> ...".
cups_ms=$("$linux_bench" --benchmark_filter='^print_raw_receipt' 2>/dev/null |
  sed 's/\x1b\[[0-9;]*m//g' | awk '$1 ~ /^print_raw_receipt/ {
    scale = ($3 == "ns") ? 1e-6 : ($3 == "us") ? 1e-3 : ($3 == "s") ? 1e3 : 1
    print $2 * scale
  }')
awk -v win="$win_ns" -v cups="$cups_ms" 'BEGIN {
  printf "print_raw, 2 KB receipt: Win32 spooler under Wine %.3f ms, CUPS layer %.3f ms\n", win / 1e6, cups
  if (cups > 0) printf "  win32 / cups = %.1fx\n", (win / 1e6) / cups
}'
