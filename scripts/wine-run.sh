#!/usr/bin/env bash
# Runs one Windows program under Wine in a private prefix: CTest's cross-compiling
# emulator for the Windows edition, and handy by hand.
#
#   scripts/wine-run.sh [--prefix=DIR] [--timeout=SECONDS] PROGRAM.exe [ARGS...]
#
# The prefix is created and its wineserver started on first use (scripts/wine-env.sh). The program's exit code is
# passed through; a program still running after the timeout (default 300 s) is ended.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=${WINEPREFIX:-}
limit=${KORVANE_WINE_TIMEOUT:-300}
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix=*) prefix=${1#--prefix=}; shift ;;
    --timeout=*) limit=${1#--timeout=}; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ -z "$prefix" ] || [ $# -eq 0 ]; then
  echo "usage: $0 [--prefix=DIR] [--timeout=SECONDS] PROGRAM.exe [ARGS...]" >&2
  exit 2
fi
"$here/wine-env.sh" start "$prefix" || exit 1
prefix=$(cd "$prefix" && pwd)
export WINEPREFIX="$prefix" WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
exec timeout --kill-after=10 "$limit" "${KORVANE_WINE:-/usr/lib/wine/wine64}" "$@"
