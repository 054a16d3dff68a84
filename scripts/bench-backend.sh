#!/usr/bin/env bash
# Backend benchmarks on a throwaway PostgreSQL 15 server (on demand only): the gateway
# overhead against the same statements sent with pg, then concurrent sellers on
# PostgreSQL and on PGlite, then how soon every process is gone after SIGTERM, then
# the answer to a 1 MB body of long numbers against parsing it, then oversized sales on PGlite (their refusal against parsing the body, and
# another business's reads meanwhile against its quiet reads).
#   usage: scripts/bench-backend.sh [--seconds 5] [--concurrency 16] [--sellers 8] [--gateway other/backend/gateway/main.ts]
#          [--baseline other/backend/gateway/main.ts]   (a second gateway in the same run, for before/after)
set -euo pipefail
cd "$(dirname "$0")/.."
overhead=()
sellers=()
numbers=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) overhead+=("$1" "$2"); sellers+=("$1" "$2"); shift 2 ;;
    --gateway) overhead+=("$1" "$2"); sellers+=("$1" "$2"); numbers+=("$1" "$2"); shift 2 ;;
    --baseline) overhead+=("$1" "$2"); numbers+=("$1" "$2"); shift 2 ;;
    --sellers) sellers+=("$1" "$2"); shift 2 ;;
    *) overhead+=("$1"); shift ;;
  esac
done
bash backend/scripts/with-postgres.sh npx tsx bench/backend/gateway-bench.ts "${overhead[@]}"
bash backend/scripts/with-postgres.sh npx tsx bench/backend/sellers-bench.ts "${sellers[@]}"
bash backend/scripts/with-postgres.sh npx tsx bench/backend/shutdown-bench.ts
env -u DATABASE_URL npx tsx bench/backend/large-numbers-bench.ts "${numbers[@]}"
env -u DATABASE_URL npx tsx bench/backend/long-sale-bench.ts
