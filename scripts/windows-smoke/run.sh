#!/usr/bin/env bash
# Builds the Windows smoke program against the libraries of scripts/build-windows-deps.sh
# and runs it under Wine, with a loopback HTTPS server whose certificate a throwaway CA
# signed.   scripts/windows-smoke/run.sh [BUILD_FOLDER]   (default: build-win)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"
build=${1:-build-win}
mkdir -p "$build"
build=$(cd "$build" && pwd)
smoke="$build/smoke"
prefix="$build/wineprefix"

bash scripts/setup-windows.sh
bash scripts/build-windows-deps.sh "$build/deps"
cmake -S "$here" -B "$smoke" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DKORVANE_WINDOWS_DEPS="$build/deps" -DKORVANE_WINEPREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$smoke" -j 4 >/dev/null

# A throwaway CA, a server certificate for 127.0.0.1 signed by it, and a second CA
# that signed nothing.
pki=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  bash scripts/wine-env.sh stop "$prefix"
  rm -rf "$pki"
}
trap cleanup EXIT
# RSA keys, as in the release sandbox: Wine refuses an ECDSA signature whose r or s is
# shorter than its full length.
(
  cd "$pki"
  for ca in ca other-ca; do
    openssl req -x509 -newkey rsa:2048 -nodes -keyout $ca.key \
      -out $ca.pem -days 2 -subj "/CN=Korvane throwaway $ca" 2>/dev/null
  done
  openssl req -newkey rsa:2048 -nodes -keyout server.key \
    -out server.csr -subj /CN=localhost 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem \
    -days 2 -extfile ext 2>/dev/null
  mkdir www && echo hello-over-tls >www/hello.txt
)
# The server answers with a Content-Length, as the release server does.
timeout 300 python3 -c '
import functools, http.server, ssl, sys
folder, certificate, key, port_file = sys.argv[1:5]
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
handler.func.log_message = lambda *args: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file, "w") as out:
    out.write(str(server.server_address[1]))
server.serve_forever()
' "$pki/www" "$pki/server.pem" "$pki/server.key" "$pki/port" >"$pki/server.log" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 50); do
  port=$(cat "$pki/port" 2>/dev/null || true)
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "windows-smoke: the HTTPS server did not start" >&2
  cat "$pki/server.log" >&2
  exit 1
fi

bash scripts/wine-env.sh start "$prefix"
# Schannel in this curl matches DNS names only (not IP address entries): use "localhost".
export KORVANE_SMOKE_URL="https://localhost:$port/hello.txt"
export KORVANE_SMOKE_CA="Z:${pki//\//\\}\\ca.pem"
export KORVANE_SMOKE_OTHER_CA="Z:${pki//\//\\}\\other-ca.pem"
if ! ctest --test-dir "$smoke" --output-on-failure --timeout 120; then
  echo "windows-smoke: FAILED" >&2
  exit 1
fi
echo "windows-smoke: passed"
