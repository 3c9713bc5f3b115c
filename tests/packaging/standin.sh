# shellcheck shell=bash
# Starting and stopping the stand-in for the packaging tests, which source this file.
#   start_standin PROGRAM LOG ARGUMENT...  starts PROGRAM --port 0 ARGUMENT... in the background,
#                                          its output in LOG, and sets standin_pid and
#                                          standin_port once it listens; ends the script if it
#                                          does not start
#   stop_standin                           stops it, if it was started: at most 5 s after a
#                                          SIGTERM it is killed; sets standin_status to its
#                                          exit status (0 for a stand-in that stops on SIGTERM)
standin_pid=
standin_port=
standin_status=

start_standin() {
  local program=$1 log=$2
  shift 2
  "$program" --port 0 "$@" >"$log" 2>&1 &
  standin_pid=$!
  for _ in $(seq 200); do
    grep -q '^listening on ' "$log" && break
    kill -0 "$standin_pid" 2>/dev/null || { cat "$log"; exit 1; }
    sleep 0.05
  done
  standin_port=$(sed -n 's|^listening on https://localhost:\([0-9]*\)$|\1|p' "$log")
  [[ -n "$standin_port" ]] || { echo "the stand-in did not start:"; cat "$log"; exit 1; }
}

stop_standin() {
  [[ -n "$standin_pid" ]] || return 0
  kill -TERM "$standin_pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$standin_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$standin_pid" 2>/dev/null || true
  standin_status=0
  wait "$standin_pid" || standin_status=$?
  standin_pid=
}
