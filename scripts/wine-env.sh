#!/usr/bin/env bash
# A private, headless Wine prefix for the Windows edition's tests.
#
#   scripts/wine-env.sh init  PREFIX   create the prefix once (no Mono/Gecko prompts)
#   scripts/wine-env.sh start PREFIX   init, then keep a wineserver warm for the test run
#                                      (at once when it is already warm)
#   scripts/wine-env.sh stop  PREFIX   stop that wineserver and every program in the prefix
#
# Every wait is bounded. The warm server ends by itself when idle for KORVANE_WINE_IDLE
# seconds (default 600), so an interrupted run leaves nothing behind for long.
set -euo pipefail

command_name=${1:-}
prefix=${2:-}
if [ -z "$command_name" ] || [ -z "$prefix" ]; then
  echo "usage: $0 init|start|stop PREFIX" >&2
  exit 2
fi
mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")

export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No .NET (Mono) or HTML (Gecko) engine: nothing to download, no prompt. No debugger
# on a crash: the program ends with the exception code, which a test sees as a failure.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
WINE=${KORVANE_WINE:-/usr/lib/wine/wine64}
WINESERVER=${KORVANE_WINESERVER:-wineserver}

init_prefix() {
  if [ -f "$prefix/.korvane-ready" ]; then
    return 0
  fi
  mkdir -p "$prefix"
  # One creator at a time: parallel tests may all find the prefix missing.
  exec 9>"$prefix.lock"
  if ! flock -w 300 9; then
    echo "wine-env: timed out waiting for another process creating $prefix" >&2
    return 1
  fi
  if [ ! -f "$prefix/.korvane-ready" ]; then
    if ! timeout 300 "$WINE" wineboot --init >/dev/null 2>&1; then
      echo "wine-env: wineboot failed or timed out for $prefix" >&2
      return 1
    fi
    timeout 120 "$WINESERVER" -w || true
    touch "$prefix/.korvane-ready"
  fi
  flock -u 9
  exec 9>&-
}

# Starts the prefix's wineserver (persistent while idle up to KORVANE_WINE_IDLE seconds)
# when none runs, and boots Wine's own service and desktop processes with their output on /dev/null,
# so that the first tests do not pay for starting them. (The desktop still ends in a quiet
# moment and starts again with a later window; wine-run.sh keeps the caller's output out of
# its reach.)
warm_prefix() {
  exec 8>"$prefix.warm.lock"
  if ! flock -w 120 8; then
    echo "wine-env: timed out waiting to start the wineserver of $prefix" >&2
    return 1
  fi
  if "$WINESERVER" -p"${KORVANE_WINE_IDLE:-600}" 2>/dev/null; then
    timeout 120 "$WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
    # The desktop process too, which otherwise starts with the first window.
    if [ -n "${DISPLAY:-}" ]; then
      timeout 120 "$WINE" rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true
    fi
  fi
  flock -u 8
  exec 8>&-
}

case "$command_name" in
  init)
    init_prefix
    ;;
  start)
    init_prefix
    warm_prefix
    ;;
  stop)
    if [ -d "$prefix" ]; then
      timeout 60 "$WINESERVER" -k 2>/dev/null || true
      timeout 60 "$WINESERVER" -w 2>/dev/null || true
    fi
    ;;
  *)
    echo "usage: $0 init|start|stop PREFIX" >&2
    exit 2
    ;;
esac
