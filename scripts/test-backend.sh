#!/usr/bin/env bash
# Backend gateway suite: once against a throwaway PostgreSQL 15 server on loopback,
# then once more against the embedded PGlite.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "backend suite on PostgreSQL 15"
bash backend/scripts/with-postgres.sh npx vitest run --project backend
echo "backend suite on PGlite"
env -u DATABASE_URL npx vitest run --project backend
