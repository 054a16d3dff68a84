#!/usr/bin/env bash
# Runs a Windows test program (under Wine) against a private cupsd: Wine's spooler
# reads its queues through libcups, so CUPS_SERVER points it at the sandbox of
# cups-sandbox.sh, whose raw queues Receipt and Kitchen end in loopback listeners.
#
#   win32-spooler-sandbox.sh COMMAND...    (the emulator and the test program)
#
# The program finds the listeners' files under CUPS_SANDBOX_RECEIVED/<queue>/.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/korvane-win-cups.XXXXXX")
chmod 0755 "$dir"
cleanup() {
  bash "$here/cups-sandbox.sh" stop "$dir" >/dev/null 2>&1
  rm -rf "$dir"
}
trap cleanup EXIT
if ! settings=$(bash "$here/cups-sandbox.sh" start "$dir" --owner-pid $$ Receipt Kitchen); then
  echo "win32-spooler-sandbox: the private cupsd did not start" >&2
  exit 1
fi
while IFS='=' read -r key value; do
  case "$key" in
    CUPS_SERVER|CUPS_SANDBOX_RECEIVED) export "$key=$value" ;;
  esac
done <<<"$settings"
# Kitchen is the daemon's default, so it is not simply the first queue listed.
CUPS_SERVER="$CUPS_SERVER" lpadmin -d Kitchen
# Nothing from the machine's own settings picks another default.
export HOME="$dir/home"
mkdir -p "$HOME"
unset LPDEST PRINTER
"$@"
