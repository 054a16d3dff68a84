#!/usr/bin/env bash
# The Windows edition's suites: every test of the cross build (build-win) through CTest,
# which runs each Windows program under Wine (the toolchain's emulator) in the build
# folder's private prefix. Runs under Xvfb so that Wine has a display for windows and
# dialogs; the prefix's wineserver is kept warm for the run and stopped at its end.
set -euo pipefail
# This script again by a path that holds after the change of folder below, for the
# runs that wrap it in a log and a display.
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$self")/.."

# The full output also goes to test-artifacts/windows.log, as under `make test`
# (which writes that file itself).
if [ -z "${KORVANE_SUITE_LOGGED:-}" ]; then
  mkdir -p test-artifacts
  export KORVANE_SUITE_LOGGED=1
  set +e
  bash "$self" "$@" 2>&1 | tee test-artifacts/windows.log
  exit "${PIPESTATUS[0]}"
fi

build=${WIN_BUILD_DIR:-build-win}
prefix=$(sed -n 's/^KORVANE_WINEPREFIX:PATH=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [ -z "$prefix" ]; then
  echo "test-windows: $build is not a Windows build (run \`make windows\`)" >&2
  exit 1
fi

if [ -z "${KORVANE_WINDOWS_DISPLAY:-}" ]; then
  # A server started before (by hand, without this display) would keep its own.
  bash scripts/wine-env.sh stop "$prefix"
  export KORVANE_WINDOWS_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$self" "$@"
fi

trap 'bash scripts/wine-env.sh stop "$prefix"' EXIT
bash scripts/wine-env.sh start "$prefix"
mkdir -p test-artifacts
status=0
# A Wine process now and then ends at start-up with no output at all (seen once in a
# clean clone: 0.03 s, nothing printed), so a failing test gets one more run; one that
# fails twice fails the suite. The retry is for that death only: a test whose failed run
# printed anything (a failed assertion of ours, a crash report) or ran out of time fails
# the suite even when its second run passes. Every retried test is named either way.
ctest_output=$(mktemp)
ctest --test-dir "$build" --output-on-failure -j 4 --timeout 300 --repeat until-pass:2 "$@" 2>&1 | tee "$ctest_output" ||
  status=1
bash scripts/retried-tests.sh "$ctest_output" || status=1
rm -f "$ctest_output"
if [ $# -eq 0 ]; then
  # The libraries themselves: GoogleTest, Brotli, libsodium and HTTPS through Schannel
  # with a throwaway CA, as the updater uses them.
  bash scripts/windows-smoke/run.sh "$build" || status=1
fi
exit $status
