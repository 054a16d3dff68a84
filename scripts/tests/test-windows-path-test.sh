#!/usr/bin/env bash
# test-windows.sh started by a relative path from another folder finds itself
# again when it wraps itself in its log: a copy of it in a scratch tree with no
# Windows build gets as far as saying so (exit 1), and its log holds that line.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/korvane-test-windows.XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/tree/scripts" "$dir/elsewhere/deeper"
cp "$here/../test-windows.sh" "$dir/tree/scripts/"
output=$(cd "$dir/elsewhere/deeper" && env -u KORVANE_SUITE_LOGGED -u WIN_BUILD_DIR bash ../../tree/scripts/test-windows.sh 2>&1)
status=$?
expected="test-windows: build-win is not a Windows build (run \`make windows\`)"
if [ "$status" -ne 1 ] || [ "$output" != "$expected" ]; then
  echo "expected exit 1 and: $expected"
  echo "got exit $status and: $output"
  exit 1
fi
if [ "$(cat "$dir/tree/test-artifacts/windows.log" 2>/dev/null)" != "$expected" ]; then
  echo "the log does not hold the line: $(cat "$dir/tree/test-artifacts/windows.log" 2>&1)"
  exit 1
fi
echo "test-windows.sh started by a relative path from another folder runs itself again"
