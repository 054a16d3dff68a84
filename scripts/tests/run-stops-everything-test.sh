#!/usr/bin/env bash
# run.sh ended by a signal: the host under Xvfb (with its session bus and a child of its
# own, as the engine's processes are), and the backend, all end within a few seconds.
# The run uses a stand-in host and a stand-in backend in a copy of the scripts folder.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/korvane-run-stop.XXXXXX")
run_pid=""
# Every process run.sh starts inherits this mark; a process that still has it is left over.
mark="KORVANE_RUN_STOP_TEST=$dir"

survivors() {
  local environ pid
  for environ in $(grep -lzxF "$mark" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    echo "$pid $({ tr '\0' ' ' < "/proc/$pid/cmdline"; } 2>/dev/null)"
  done
}

finish() {
  [ -n "$run_pid" ] && kill -KILL "$run_pid" 2>/dev/null
  local line
  survivors | while read -r line; do kill -KILL "${line%% *}" 2>/dev/null; done
  rm -rf "$dir"
}
trap finish EXIT

mkdir -p "$dir/scripts" "$dir/build/native/host/app"
cp "$here/../run.sh" "$dir/scripts/run.sh"
# The backend: something that listens on the port run.sh waits for.
cat > "$dir/scripts/backend.sh" <<'SH'
exec node -e 'require("node:net").createServer().listen(Number(process.env.PORT), "127.0.0.1")'
SH
# The host: notes that it runs with a display, starts a child that outlives nothing
# on its own, and waits.
cat > "$dir/build/native/host/app/korvane-pos" <<'SH'
#!/usr/bin/env bash
sleep 600 &
echo "$DISPLAY" > "$KORVANE_RUN_STOP_TEST/host.part" && mv "$KORVANE_RUN_STOP_TEST/host.part" "$KORVANE_RUN_STOP_TEST/host"
wait
SH
chmod +x "$dir/build/native/host/app/korvane-pos"

# Job control: run.sh then starts in a process group of its own with SIGINT as a terminal
# would deliver it (without it, bash starts background commands with SIGINT ignored).
set -m
port=$(node -e 's=require("node:net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')

failed=0
for signal in TERM INT HUP; do
  rm -f "$dir/host"
  # As `make run` starts it with no display and no session bus: the host runs under
  # xvfb-run and dbus-run-session.
  env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS "$mark" PORT="$port" BUILD_DIR=build \
    bash "$dir/scripts/run.sh" > "$dir/run.log" 2>&1 &
  run_pid=$!
  # The bound only keeps a start that never comes from holding the test (Xvfb, the
  # session bus and the backend start first; a busy machine takes its time).
  for _ in $(seq 1 1200); do
    [ -s "$dir/host" ] && break
    sleep 0.1
  done
  if [ ! -s "$dir/host" ]; then
    echo "SIG$signal: the stand-in host did not start within 120 s"; cat "$dir/run.log"; exit 1
  fi
  [ "$(cat "$dir/host")" != "" ] || { echo "the host ran without a display"; exit 1; }

  kill "-$signal" "$run_pid"
  # run.sh gives the host 5 s and the backend 10 s before it kills them; both stand-ins
  # end at once, so everything must be gone well before that.
  left=""
  for _ in $(seq 1 40); do
    left=$(survivors)
    [ -z "$left" ] && break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    echo "SIG$signal: still running 4 s after the signal:"
    echo "$left"
    failed=1
  fi
  # Whatever is left is killed here, so the next round (and this test) cannot hang on it.
  [ -n "$left" ] && { survivors | while read -r line; do kill -KILL "${line%% *}" 2>/dev/null; done; }
  wait "$run_pid" 2>/dev/null
  run_pid=""
done
[ "$failed" = 0 ] || exit 1
echo "run.sh ends the host under Xvfb, its children and the backend on SIGTERM, SIGINT and SIGHUP"
