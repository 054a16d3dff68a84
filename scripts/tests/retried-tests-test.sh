#!/usr/bin/env bash
# retried-tests.sh on a real CTest run with --repeat until-pass:2: a test that
# fails once and then passes is named; one that passes, and one that fails
# both times, are not.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/korvane-retried.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cat >"$dir/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(retried NONE)
enable_testing()
add_test(NAME flaky_once COMMAND bash -c "[ -f '$dir/seen' ] || { touch '$dir/seen'; exit 1; }")
add_test(NAME always_passes COMMAND true)
add_test(NAME always_fails COMMAND false)
CMAKE
cmake -S "$dir" -B "$dir/build" >/dev/null || exit 1
ctest --test-dir "$dir/build" --repeat until-pass:2 >"$dir/ctest.out" 2>&1
line=$(bash "$here/../retried-tests.sh" "$dir/ctest.out")
expected="retried tests (failed, then passed): flaky_once"
if [ "$line" != "$expected" ]; then
  echo "expected: $expected"
  echo "got:      $line"
  cat "$dir/ctest.out"
  exit 1
fi
rm -f "$dir/seen"
ctest --test-dir "$dir/build" -R always_passes >"$dir/ctest.out" 2>&1
[ "$(bash "$here/../retried-tests.sh" "$dir/ctest.out")" = "retried tests: none" ] || { echo "a clean run named a test"; exit 1; }
echo "retried-tests.sh names exactly the test that passed on its second run"
