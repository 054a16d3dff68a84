#!/usr/bin/env bash
# Starts the local backend in the foreground (settings: see backend/README.md).
# PGlite in .data/backend by default; DATABASE_URL switches to a PostgreSQL server.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node --import tsx backend/gateway/main.ts "$@"
