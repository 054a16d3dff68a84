#!/usr/bin/env bash
# Runs a test program against the release server (release_server.mjs) on loopback,
# with a throwaway CA made by openssl:
#
#   release-sandbox.sh COMMAND...    (for a Windows test: the emulator and the program)
#
# The program finds the server at KORVANE_RELEASE_URL (https://localhost:<port>: the
# certificate names localhost and 127.0.0.1, and Schannel matches DNS names only), the
# folder it serves at KORVANE_RELEASE_ROOT and the CA at KORVANE_RELEASE_CA. The server
# ends with this script.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/korvane-release.XXXXXX")
server=""
cleanup() {
  # Closing its input ends the server; a kill follows if it lingers.
  exec 3>&-
  if [ -n "$server" ]; then
    for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
    kill "$server" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
# RSA keys: Wine's certificate chain check refuses an ECDSA signature whose r or s is
# shorter than its full 32 bytes (about one certificate in 128), with error mask 0x8.
(
  cd "$dir" || exit 1
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=Korvane Test CA" &&
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
      -subj /CN=localhost &&
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >ext &&
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext
) >"$dir/openssl.log" 2>&1 || {
  echo "release-sandbox: could not make the test certificates" >&2
  cat "$dir/openssl.log" >&2
  exit 1
}
mkdir "$dir/www"
mkfifo "$dir/input"
node "$here/release_server.mjs" "$dir/www" "$dir/server.pem" "$dir/server.key" <"$dir/input" >"$dir/port" 2>"$dir/server.log" &
server=$!
exec 3>"$dir/input"
port=""
# Up to 60 s, for Node's start on a busy machine.
for _ in $(seq 600); do
  port=$(sed -n 's/^PORT //p' "$dir/port")
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "release-sandbox: the release server did not start" >&2
  cat "$dir/server.log" >&2
  exit 1
fi
export KORVANE_RELEASE_URL="https://localhost:$port"
export KORVANE_RELEASE_ROOT="$dir/www"
export KORVANE_RELEASE_CA="$dir/ca.pem"
"$@"
