#!/usr/bin/env bash
# Runs a Windows test program in a Wine prefix of its own whose screen has the
# given dots per inch (Wine's LogPixels setting), so nothing else that runs at
# the same time sees that scale:
#
#   high-dpi-prefix.sh PREFIX DPI PROGRAM.exe [ARGS...]
#
# The program learns the scale from KORVANE_TEST_DPI. The prefix's wineserver is
# stopped at the end.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../../../../scripts" && pwd)
prefix=$1 dpi=$2
shift 2
bash "$scripts/wine-env.sh" start "$prefix" || exit 1
trap 'bash "$scripts/wine-env.sh" stop "$prefix"' EXIT
export WINEPREFIX=$(cd "$prefix" && pwd) WINEARCH=win64 WINEDEBUG=-all
wine=${KORVANE_WINE:-/usr/lib/wine/wine64}
timeout 120 "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 || exit 1
KORVANE_TEST_DPI=$dpi bash "$scripts/wine-run.sh" --prefix="$prefix" "$@"
