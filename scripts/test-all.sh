#!/usr/bin/env bash
# Runs every suite after the build. A failing suite does not stop the others, so one
# run shows every failure; the exit status is non-zero when any suite failed.
set -uo pipefail
cd "$(dirname "$0")/.."
passed=0
failed=0
failed_names=()
for suite in native asan page backend e2e; do
  echo "== suite: $suite"
  if bash "scripts/test-$suite.sh"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failed_names+=("$suite")
  fi
done
if [ "$failed" -gt 0 ]; then
  echo "failed suites: ${failed_names[*]}"
fi
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
