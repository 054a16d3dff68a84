#!/usr/bin/env bash
# A private CUPS daemon for tests: its own configuration, spool and log folders
# under DIR, its own Unix socket and loopback port, and raw queues whose device
# is a socket:// listener on 127.0.0.1 that saves every connection's bytes.
# It never touches the machine's own cupsd.
#
#   cups-sandbox.sh start DIR [--owner-pid PID] [QUEUE...]
#       Starts cupsd and one listener port per queue (default: Receipt Kitchen)
#       and prints KEY=VALUE lines:
#         CUPS_SERVER=DIR/cups.sock        the socket to point libcups at
#         CUPS_SANDBOX_IPP_PORT=N          the same daemon on 127.0.0.1:N
#         CUPS_SANDBOX_RECEIVED=DIR/received   one folder per queue, NNNN.bin per connection
#         CUPS_SANDBOX_QUEUE_<QUEUE>=PORT  the listener port of each queue
#         LISTENER_PORT=PORT               the first queue's listener port
#       With --owner-pid, everything is stopped once that process has ended,
#       even if it never calls stop (a crashed test).
#   cups-sandbox.sh add DIR QUEUE...   adds queues (and listener ports) later
#   cups-sandbox.sh stop DIR           stops the daemon, listeners and watchdog
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin"

here=$(cd "$(dirname "$0")" && pwd)
script="$here/$(basename "$0")"
command=${1:-}
dir=${2:-}
if [ -z "$command" ] || [ -z "$dir" ]; then
  sed -n '2,18p' "$script" >&2
  exit 2
fi
shift 2

admin() { CUPS_SERVER="$dir/cups.sock" "$@"; }

# Asks every process named in the files to end, waits up to 3 s for all of
# them together, then kills what is left.
stop_pid_files() {
  local pids=() pid file
  for file in "$@"; do
    [ -f "$file" ] || continue
    while read -r pid; do
      [ -n "$pid" ] && pids+=("$pid")
    done < "$file"
    rm -f "$file"
  done
  [ ${#pids[@]} -gt 0 ] || return 0
  kill -TERM "${pids[@]}" 2>/dev/null || true
  for _ in $(seq 60); do
    local alive=""
    for pid in "${pids[@]}"; do
      kill -0 "$pid" 2>/dev/null && alive=1
    done
    [ -n "$alive" ] || return 0
    sleep 0.05
  done
  kill -KILL "${pids[@]}" 2>/dev/null || true
}

# Starts a listener with one port per queue; with --free-port it also
# reserves a port for cupsd and prints it as "- PORT" first.
start_listener() {
  local ports_file=$1 lines=$2
  shift 2
  node "$here/raw-listener.mjs" "$@" > "$ports_file" 2>> "$dir/log/listener.log" &
  echo $! >> "$dir/listener.pids"
  for _ in $(seq 200); do
    [ "$(wc -l < "$ports_file")" -ge "$lines" ] && return 0
    sleep 0.05
  done
  echo "cups-sandbox: the listener did not start; see $dir/log/listener.log" >&2
  return 1
}

create_queues() {
  local name port
  while read -r name port; do
    [ "$name" != "-" ] || continue
    admin lpadmin -p "$name" -E -v "socket://127.0.0.1:$port" -m raw 2>> "$dir/log/lpadmin.log"
    echo "CUPS_SANDBOX_QUEUE_$name=$port"
  done < "$1"
}

case "$command" in
start)
  owner=""
  if [ "${1:-}" = "--owner-pid" ]; then
    owner=$2
    shift 2
  fi
  queues=("$@")
  [ ${#queues[@]} -gt 0 ] || queues=(Receipt Kitchen)

  mkdir -p "$dir"/{etc,spool/tmp,run,cache,log,received}
  # cupsd runs its backends as lp, which must reach the spool below DIR.
  chmod 0755 "$dir" "$dir/etc" "$dir/received"
  start_listener "$dir/listener.start.ports" $((${#queues[@]} + 1)) --free-port "$dir/received" "${queues[@]}"
  ipp_port=$(awk '$1 == "-" { print $2 }' "$dir/listener.start.ports")

  cat > "$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
StateDir $dir/run
CacheDir $dir/cache
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
User lp
Group lp
SystemGroup root
CONF
  cat > "$dir/etc/cupsd.conf" <<CONF
LogLevel warn
Listen $dir/cups.sock
Listen 127.0.0.1:$ipp_port
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType Basic
MaxLogSize 0
MaxJobs 0
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow localhost
</Location>
<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    Order deny,allow
  </Limit>
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job CUPS-Get-Document>
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default CUPS-Get-Devices Pause-Printer Resume-Printer Enable-Printer Disable-Printer Hold-New-Jobs Release-Held-New-Jobs Cancel-Jobs CUPS-Accept-Jobs CUPS-Reject-Jobs>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Cancel-Job CUPS-Authenticate-Job>
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF

  cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" > "$dir/log/cupsd.out" 2>&1 &
  echo $! > "$dir/cupsd.pid"
  if [ -n "$owner" ]; then
    # Detached from the caller's pipes so a reader of our output is not held open.
    setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done; "$2" stop "$3"' _ "$owner" "$script" "$dir" \
      < /dev/null > /dev/null 2>&1 &
    echo $! > "$dir/watchdog.pid"
  fi

  ready=""
  for _ in $(seq 100); do
    if admin lpstat -r 2>/dev/null | grep -q "is running"; then ready=1; break; fi
    sleep 0.05
  done
  if [ -z "$ready" ]; then
    echo "cups-sandbox: cupsd did not start; see $dir/log" >&2
    cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
    "$script" stop "$dir"
    exit 1
  fi

  echo "CUPS_SERVER=$dir/cups.sock"
  echo "CUPS_SANDBOX_IPP_PORT=$ipp_port"
  echo "CUPS_SANDBOX_RECEIVED=$dir/received"
  queue_lines=$(create_queues "$dir/listener.start.ports")
  echo "$queue_lines"
  echo "LISTENER_PORT=$(echo "$queue_lines" | head -n1 | cut -d= -f2)"
  ;;
add)
  [ $# -gt 0 ] || exit 0
  ports_file="$dir/listener.$(date +%s%N).ports"
  start_listener "$ports_file" $# "$dir/received" "$@"
  create_queues "$ports_file"
  ;;
stop)
  stop_pid_files "$dir/cupsd.pid" "$dir/listener.pids"
  # Last, as the watchdog may be the one calling us.
  if [ -f "$dir/watchdog.pid" ] && [ "$(cat "$dir/watchdog.pid")" != "$PPID" ]; then
    stop_pid_files "$dir/watchdog.pid"
  fi
  rm -f "$dir/watchdog.pid"
  ;;
*)
  echo "cups-sandbox: unknown command $command" >&2
  exit 2
  ;;
esac
