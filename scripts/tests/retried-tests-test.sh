#!/usr/bin/env bash
# retried-tests.sh on real CTest runs with --repeat until-pass:2 --output-on-failure: a
# test that fails once without any output (as Wine's start-up death) and then passes is
# named and let through; one that fails once with output of its own, or runs out of time
# once, is named and fails the suite; one that passes, and one that fails both times (the
# run fails on it anyway, also when its name goes on with a comment), are not named.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/korvane-retried.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cat >"$dir/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(retried NONE)
enable_testing()
add_test(NAME silent_once COMMAND bash -c "[ -f '$dir/silent' ] || { touch '$dir/silent'; exit 1; }")
add_test(NAME speaks_once COMMAND bash -c "[ -f '$dir/speaks' ] || { touch '$dir/speaks'; echo 'Expected equality of these values'; exit 1; }")
add_test(NAME hangs_once COMMAND bash -c "[ -f '$dir/hangs' ] || { touch '$dir/hangs'; sleep 30; }")
set_tests_properties(hangs_once PROPERTIES TIMEOUT 1)
add_test(NAME always_passes COMMAND true)
# Named as GoogleTest's parameterised tests are listed: with a comment after spaces.
add_test(NAME "always_fails  # GetParam() = (1, 2)" COMMAND bash -c "echo broken; exit 1")
CMAKE
cmake -S "$dir" -B "$dir/build" >/dev/null || exit 1
failures=0
# check FILTER EXPECTED_STATUS EXPECTED_LINES...
check() {
  local filter=$1 expected_status=$2
  shift 2
  rm -f "$dir/silent" "$dir/speaks" "$dir/hangs"
  ctest --test-dir "$dir/build" -R "$filter" --repeat until-pass:2 --output-on-failure >"$dir/ctest.out" 2>&1
  local got status
  got=$(bash "$here/../retried-tests.sh" "$dir/ctest.out")
  status=$?
  local expected
  expected=$(printf '%s\n' "$@")
  if [ "$got" != "$expected" ] || [ "$status" -ne "$expected_status" ]; then
    echo "FAIL for tests matching $filter:"
    echo "expected (status $expected_status):"
    echo "$expected"
    echo "got (status $status):"
    echo "$got"
    cat "$dir/ctest.out"
    failures=$((failures + 1))
  fi
}
check 'always_passes' 0 "retried tests: none"
check 'silent_once|always_passes|always_fails' 0 \
  "retried tests (failed without any output, as Wine's start-up death, then passed): silent_once"
check 'silent_once|speaks_once|hangs_once|always_fails' 1 \
  "retried tests (failed without any output, as Wine's start-up death, then passed): silent_once" \
  "retried tests (failed with output or a time-out, then passed; this fails the suite): speaks_once, hangs_once"
[ "$failures" -eq 0 ] || exit 1
echo "retried-tests.sh lets through only a silent first failure and names every retried test"
