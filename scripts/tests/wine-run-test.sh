#!/usr/bin/env bash
# wine-run.sh ends when its program ends, not when the last process holding the
# program's output does: Wine starts its desktop (and console hosts) from the
# program that first needs them, and they live on with whatever output they were
# handed. A stand-in for Wine does the same with a child that outlives it, and the
# program's output, input and exit code still pass through.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/korvane-wine-run-test.XXXXXX")
child=
cleanup() {
  if [ -n "$child" ]; then
    pkill -P "$child" 2>/dev/null
    kill "$child" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

# A prefix that counts as made, and a wineserver that is never started.
mkdir -p "$dir/prefix"
touch "$dir/prefix/.korvane-ready"
cat >"$dir/wine" <<'STANDIN'
#!/usr/bin/env bash
(sleep 30 && touch "$CHILD_FILE.ended") &
echo $! >"$CHILD_FILE"
read -r line
echo "out: $1 $line"
echo "err: $2" >&2
exit 5
STANDIN
chmod +x "$dir/wine"

output=$(echo "typed" | CHILD_FILE="$dir/child" KORVANE_WINE="$dir/wine" KORVANE_WINESERVER=false \
  bash "$here/../wine-run.sh" --prefix="$dir/prefix" program.exe second 2>"$dir/err")
status=$?
child=$(cat "$dir/child" 2>/dev/null)
failed=0
if [ -z "$child" ] || [ -e "$dir/child.ended" ]; then
  echo "wine-run.sh waited for the program's child, not for the program"
  failed=1
fi
if [ "$status" -ne 5 ]; then
  echo "expected the program's exit code 5, got $status"
  failed=1
fi
if [ "$output" != "out: program.exe typed" ]; then
  echo "standard output: expected 'out: program.exe typed', got '$output'"
  failed=1
fi
if [ "$(cat "$dir/err")" != "err: second" ]; then
  echo "standard error: expected 'err: second', got '$(cat "$dir/err")'"
  failed=1
fi
if [ "$failed" -eq 0 ]; then
  echo "wine-run.sh ended with its program and passed its output, input and exit code"
fi
exit $failed
