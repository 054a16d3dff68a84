#!/usr/bin/env bash
# End-to-end suites (Chromium and the desktop host): filled in as they land.
set -euo pipefail
cd "$(dirname "$0")/.."
if compgen -G "tests/e2e/*.test.ts" > /dev/null; then
  npx vitest run --project e2e
fi
