#!/usr/bin/env bash
# Page unit tests (Vitest), after the type check and the one-way layer rule.
set -euo pipefail
cd "$(dirname "$0")/.."
node scripts/check-layers.mjs
npx tsc --noEmit -p tsconfig.json
npx vitest run --project page --passWithNoTests
