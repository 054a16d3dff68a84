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
# The program writes into files of this script, which pass its output on and end when
# the program ends. Given the caller's pipes instead, the Wine processes it starts
# for itself (the desktop when the first window of a quiet moment opens, a console
# host) would inherit them and outlive the program: the caller (CTest) then waits for
# the end of the pipe, not of the program, until its timeout.
output=$(mktemp -d "${TMPDIR:-/tmp}/korvane-wine-run.XXXXXX") || exit 1
program=
cleanup() {
  if [ -n "$program" ]; then
    kill "$program" 2>/dev/null
  fi
  rm -rf "$output"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
: >"$output/out"
: >"$output/err"
# Started in the background, the program would read /dev/null: it keeps this input.
exec 3<&0
timeout --kill-after=10 "$limit" "${KORVANE_WINE:-/usr/lib/wine/wine64}" "$@" <&3 >"$output/out" 2>"$output/err" &
exec 3<&-
program=$!
# Each stream as it comes; tail ends once the program has, after a last read.
tail -q -s 0.2 -n +1 -f --pid="$program" "$output/out" &
tail -q -s 0.2 -n +1 -f --pid="$program" "$output/err" >&2 &
wait "$program"
status=$?
program=
wait
exit $status
