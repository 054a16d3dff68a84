#!/usr/bin/env bash
# Page unit tests (Vitest): escpos, till devices, app shell.
set -euo pipefail
cd "$(dirname "$0")/.."
npx tsc --noEmit -p tsconfig.json
npx vitest run --project page --passWithNoTests
