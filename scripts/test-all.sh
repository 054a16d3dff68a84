#!/usr/bin/env bash
# Runs every suite after the build. A failing suite does not stop the others, so one
# run shows every failure; the exit status is non-zero when any suite failed.
# Each suite's full output goes to test-artifacts/<suite>.log; the console gets a few
# lines per suite (the runners' closing lines: counts and times) and, for a failing
# suite, the part of its log that shows what failed. The last line gives each suite's
# time beside the whole run's, counted from KORVANE_RUN_STARTED (seconds since the epoch:
# `make test` sets it when it starts, so the build counts too) or else from this script's
# start; CI ends a run after 90 minutes.
set -uo pipefail
cd "$(dirname "$0")/.."
run_started=${KORVANE_RUN_STARTED:-$(date +%s)}
suites=(${KORVANE_SUITES:-native asan page backend e2e windows})
mkdir -p test-artifacts
passed=0
failed=0
failed_names=()
times=()

# The runners' closing lines (CTest and Vitest), without colour codes.
closing_lines() {
  sed 's/\x1b\[[0-9;]*[A-Za-z]//g' "$1" | awk '
    /^Label Time Summary:/ { labels = 1; print; next }
    labels && /^[[:space:]]*$/ { labels = 0; next }
    labels { print; next }
    /^The following tests FAILED:/ { listing = 1; print; next }
    listing && /^[[:space:]]*[0-9]+ - / { print; next }
    { listing = 0 }
    /^[a-z]+ suite on / || /^[0-9]+% tests passed/ || /^Total Test time/ || /^retried tests/ { print; next }
    /^[[:space:]]*(Test Files|Tests|Errors|Duration)  / { print }'
}

# What failed: Vitest's failure sections, CTest's output of each failed test, or
# (for an error before any runner, such as a compile or type error) the log's end.
failing_part() {
  sed 's/\x1b\[[0-9;]*[A-Za-z]//g' "$1" | awk '
    /⎯+ (Failed Tests|Failed Suites|Unhandled Error)/ { vitest = 1 }
    vitest && /^[[:space:]]*Test Files[[:space:]]/ { vitest = 0 }
    /^[[:space:]]*Start[[:space:]]+[0-9]+:/ || /^[[:space:]]*[0-9]+\/[0-9]+ Test[[:space:]]+#/ { ctest = 0 }
    /^[[:space:]]*[0-9]+\/[0-9]+ Test[[:space:]]+#.*\*\*\*/ { ctest = 1 }
    /^[0-9]+% tests passed/ { ctest = 0 }
    vitest || ctest { print; found = 1 }
    { tail[NR % 40] = $0 }
    END {
      if (found) exit
      for (i = (NR > 40 ? NR - 39 : 1); i <= NR; i++) print tail[i % 40]
    }' | awk -v logfile="$1" 'NR <= 300 { print } END { if (NR > 300) print "... (" NR - 300 " more lines in " logfile ")" }'
}

run_suite() {
  local suite=$1 log="test-artifacts/$1.log" started status
  started=$(date +%s)
  KORVANE_SUITE_LOGGED=1 bash "scripts/test-$suite.sh" > "$log" 2>&1
  status=$?
  local seconds=$(($(date +%s) - started))
  times+=("$suite ${seconds} s")
  if [ "$status" -eq 0 ]; then
    echo "== suite: $suite passed in ${seconds} s (full log: $log)"
  else
    echo "== suite: $suite FAILED in ${seconds} s (full log: $log); what failed:"
    failing_part "$log" | sed 's/^/   | /'
  fi
  closing_lines "$log" | sed 's/^/   /'
  return "$status"
}

suites_started=$(date +%s)
for suite in "${suites[@]}"; do
  if run_suite "$suite"; then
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
whole=$(($(date +%s) - run_started))
before=$((suites_started - run_started))
line="time: before the suites (build) ${before} s"
for entry in "${times[@]}"; do
  line+=", $entry"
done
echo "$line; whole run ${whole} s ($((whole / 60)) min $((whole % 60)) s)"
[ "$failed" -eq 0 ]
