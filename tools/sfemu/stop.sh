#!/usr/bin/env bash
# Ends everything start.sh started for a state folder: each process group
# noted in STATE/pids, politely first, then by force. Safe to run twice.
set -uo pipefail
state=${1:?usage: stop.sh STATE_DIR}
groups=""
[ -f "$state/pids" ] && groups=$(awk '{print $2}' "$state/pids")
for g in $groups; do kill -TERM -- -"$g" 2>/dev/null; done
for _ in $(seq 1 40); do
  alive=0
  for g in $groups; do
    # a member that has exited but is not yet reaped no longer counts
    for p in $(pgrep -g "$g" 2>/dev/null); do
      [ "$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null)" = Z ] || alive=1
    done
  done
  [ $alive = 0 ] && break
  sleep 0.1
done
for g in $groups; do kill -KILL -- -"$g" 2>/dev/null; done
rm -f "$state/pids" "$state/env"
if [ -f "$state/squid-home" ]; then
  home=$(cat "$state/squid-home")
  case "$home" in */sfemu-squid.*) rm -rf "$home" ;; esac
  rm -f "$state/squid-home" "$state/squid"
fi
exit 0
