#!/usr/bin/env bash
# print_raw of a 2 KB receipt through the Win32 spooler under Wine against the
# same job through the CUPS layer on Linux, each to a private cupsd whose raw
# queue ends in a socket listener; one run, one ratio (on demand, never part of
# `make test`). Skipped when there is no Windows build (`make windows`).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
win_build=${WIN_BUILD_DIR:-build-win}
windows_bench="$win_build/native/printers/bench_win32_print_raw.exe"
linux_bench="$build/native/printers/bench_printers"
if [ ! -f "$windows_bench" ]; then
  echo "skipped: no Windows build ($windows_bench; run \`make windows\`)"
  exit 0
fi
if [ ! -x "$linux_bench" ]; then
  echo "skipped: no Linux benchmark ($linux_bench; needs Google Benchmark)"
  exit 0
fi
prefix=$(sed -n 's/^KORVANE_WINEPREFIX:PATH=//p' "$win_build/CMakeCache.txt")
seconds=${KORVANE_BENCH_SECONDS:-3}

out=$(mktemp -d)
trap 'bash scripts/wine-env.sh stop "$prefix"; rm -rf "$out"' EXIT

# Linux: the CUPS layer, Google Benchmark's figure for the same 2 KB receipt.
"$linux_bench" --benchmark_filter='^print_raw_receipt' --benchmark_repetitions=1 \
  --benchmark_out="$out/linux.json" --benchmark_out_format=json >/dev/null
linux_ms=$(node -e '
  const run = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).benchmarks
    .find((b) => b.name.startsWith("print_raw_receipt"));
  const scale = { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[run.time_unit];
  console.log((run.real_time * scale).toFixed(4), run.iterations);
' "$out/linux.json")

# Windows: the Win32 spooler under Wine, against a sandbox of the same kind.
bash scripts/wine-env.sh start "$prefix"
windows_line=$(bash native/printers/tests/win32-spooler-sandbox.sh \
  bash scripts/wine-run.sh --prefix="$prefix" "$windows_bench" Receipt "$seconds" | tr -d '\r' | grep '^print_raw_receipt ')

read -r linux_mean linux_iterations <<<"$linux_ms"
read -r _ windows_iterations windows_mean <<<"$windows_line"
printf 'print_raw, 2 KB receipt, to a private cupsd and socket listener:\n'
printf '  CUPS layer (Linux)          %10.3f ms/job  (%s jobs)\n' "$linux_mean" "$linux_iterations"
printf '  Win32 spooler (Wine)        %10.3f ms/job  (%s jobs)\n' "$windows_mean" "$windows_iterations"
node -e 'console.log("  Win32 under Wine / CUPS layer = " + (process.argv[1] / process.argv[2]).toFixed(2) + "x")' \
  "$windows_mean" "$linux_mean"
