#!/usr/bin/env bash
# Runs every suite, after the build; stops at the first suite that fails.
set -euo pipefail
cd "$(dirname "$0")/.."
for suite in native asan page backend e2e; do
  echo "== suite: $suite"
  bash "scripts/test-$suite.sh"
done
