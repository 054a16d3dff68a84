#!/usr/bin/env bash
# run.sh ended by a signal, SIGKILL to its whole process group included: the host under
# Xvfb (with its session bus and a child of its own, as the engine's processes are), and
# the backend, all end within a few seconds. And with another program on the backend's
# port (there before the run, or taking it while the backend starts), run.sh says the port
# is taken and stops, without starting the host.
# The run uses a stand-in host and a stand-in backend in a copy of the scripts folder.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/korvane-run-stop.XXXXXX")
run_pid=""
foreign_pid=""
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

kill_survivors() {
  local line
  survivors | while read -r line; do kill -KILL "${line%% *}" 2>/dev/null; done
}

stop_foreign() {
  [ -n "$foreign_pid" ] && { kill -KILL "$foreign_pid" 2>/dev/null; wait "$foreign_pid" 2>/dev/null; }
  foreign_pid=""
}

finish() {
  [ -n "$run_pid" ] && kill -KILL -- "-$run_pid" 2>/dev/null
  kill_survivors
  stop_foreign
  rm -rf "$dir"
}
trap finish EXIT

mkdir -p "$dir/scripts" "$dir/build/native/host/app"
cp "$here/../run.sh" "$dir/scripts/run.sh"
listen='require("node:net").createServer().listen(Number(process.env.PORT), "127.0.0.1")'
# The backend: something that listens on the port run.sh waits for. With backend-yields in
# the test folder, a backend that finds its port taken: it does not listen, and fails a
# moment after another program answers there.
cat > "$dir/scripts/backend.sh" <<SH
if [ -e "\$KORVANE_RUN_STOP_TEST/backend-yields" ]; then
  : > "\$KORVANE_RUN_STOP_TEST/backend-started"
  for _ in \$(seq 1 200); do
    [ -e "\$KORVANE_RUN_STOP_TEST/foreign-up" ] && break
    sleep 0.1
  done
  sleep 1
  echo "backend: listen EADDRINUSE" >&2
  exit 1
fi
exec node -e '$listen'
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

port=$(node -e 's=require("node:net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')

start_run() {
  rm -f "$dir/host" "$dir/backend-started" "$dir/foreign-up"
  # As `make run` starts it with no display and no session bus: the host runs under
  # xvfb-run and dbus-run-session. Job control while it starts: run.sh then runs in a
  # process group of its own (as make's group is) with SIGINT as a terminal would deliver
  # it (without it, bash starts background commands with SIGINT ignored).
  set -m
  env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS "$mark" PORT="$port" BUILD_DIR=build \
    bash "$dir/scripts/run.sh" > "$dir/run.log" 2>&1 &
  run_pid=$!
  set +m
}

# Waits up to *tenths* tenths of a second for *test* to hold.
wait_until() {
  local tenths=$1
  shift
  for _ in $(seq 1 "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}
host_started() { [ -s "$dir/host" ]; }
run_ended() { ! kill -0 "$run_pid" 2>/dev/null; }
no_survivors() { [ -z "$(survivors)" ]; }
port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }

# Reports whatever is left of a round and clears it, so the next round (and this test)
# cannot hang on it. Answers failure when something was left.
check_nothing_left() {
  local round=$1 left
  # run.sh gives the host 5 s and the backend 10 s before it kills them; both stand-ins
  # end at once, so everything must be gone well before that.
  if wait_until 40 no_survivors; then
    left=""
  else
    left=$(survivors)
    echo "$round: still running 4 s after the end:"
    echo "$left"
    kill_survivors
  fi
  kill -KILL -- "-$run_pid" 2>/dev/null
  wait "$run_pid" 2>/dev/null
  run_pid=""
  [ -z "$left" ]
}

failed=0
for signal in TERM INT HUP KILL; do
  start_run
  # The bound only keeps a start that never comes from holding the test (Xvfb, the
  # session bus and the backend start first; a busy machine takes its time).
  if ! wait_until 1200 host_started; then
    echo "SIG$signal: the stand-in host did not start within 120 s"; cat "$dir/run.log"; exit 1
  fi
  [ "$(cat "$dir/host")" != "" ] || { echo "the host ran without a display"; exit 1; }

  if [ "$signal" = KILL ]; then
    # As `timeout -s KILL make run`, or a CI or IDE stop: run.sh cannot trap it, and
    # everything in its group (make's) dies at once.
    # (Reaped here, where the shell's own word on a job it saw killed is not news.)
    { kill -KILL -- "-$run_pid"; wait "$run_pid"; } 2>/dev/null
  else
    kill "-$signal" "$run_pid"
  fi
  check_nothing_left "SIG$signal" || failed=1
done

# Another program on the port: there before the run, or taking it while the backend starts.
for when in before starting; do
  PORT=$port node -e "$listen" &
  foreign_pid=$!
  wait_until 600 port_answers || { echo "the other program did not listen within 60 s"; exit 1; }
  if [ "$when" = starting ]; then
    # It stops listening for a moment; the backend starts while the port is free.
    stop_foreign
    : > "$dir/backend-yields"
    start_run
    wait_until 1200 test -e "$dir/backend-started" || { echo "the stand-in backend did not start within 120 s"; cat "$dir/run.log"; exit 1; }
    PORT=$port node -e "$listen" &
    foreign_pid=$!
    wait_until 600 port_answers || { echo "the other program did not listen within 60 s"; exit 1; }
    : > "$dir/foreign-up"
  else
    start_run
  fi
  wait_until 1200 eval 'run_ended || host_started'
  if host_started; then
    echo "port taken $when the backend starts: run.sh started the host against the other program"
    cat "$dir/run.log"
    failed=1
    kill -TERM "$run_pid"
  elif ! run_ended; then
    echo "port taken $when the backend starts: run.sh still runs 120 s later"
    cat "$dir/run.log"
    failed=1
    kill -TERM "$run_pid"
  else
    wait "$run_pid"
    status=$?
    if [ "$status" = 0 ] || ! grep -q "port $port is taken by another program" "$dir/run.log"; then
      echo "port taken $when the backend starts: run.sh ended with $status and said:"
      cat "$dir/run.log"
      failed=1
    fi
  fi
  check_nothing_left "port taken $when the backend starts" || failed=1
  stop_foreign
  rm -f "$dir/backend-yields"
done

[ "$failed" = 0 ] || exit 1
echo "run.sh ends the host under Xvfb, its children and the backend on SIGTERM, SIGINT, SIGHUP and SIGKILL to its group," \
  "and stops with a clear word when another program has the backend's port"
