#!/usr/bin/env bash
# Gateway overhead benchmark on a throwaway PostgreSQL 15 server (on demand only).
set -euo pipefail
cd "$(dirname "$0")/.."
bash backend/scripts/with-postgres.sh npx tsx bench/backend/gateway-bench.ts "$@"
