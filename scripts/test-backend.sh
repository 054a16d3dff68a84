#!/usr/bin/env bash
# Backend gateway suite: filled in with the local backend.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -d backend/gateway ]; then
  npx vitest run --project backend
fi
