#!/usr/bin/env bash
# Ends everything start.sh started for a state folder: each process group
# noted in STATE/pids, politely first, then by force, and returns only once
# every member is gone, so a caller may count on it. Safe to run twice.
set -uo pipefail
state=${1:?usage: stop.sh STATE_DIR}
groups=""
[ -f "$state/pids" ] && groups=$(awk '{print $2}' "$state/pids")

# True while a member of a noted group is alive; one that has exited but
# is not yet reaped no longer counts.
any_alive() {
  local g p
  for g in $groups; do
    for p in $(pgrep -g "$g" 2>/dev/null); do
      [ "$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null)" = Z ] || return 0
    done
  done
  return 1
}

# Waits up to $1 seconds (measured, not counted in sleeps) for all to end.
wait_gone() {
  local until=$((SECONDS + $1))
  while any_alive; do
    [ $SECONDS -lt $until ] || return 1
    sleep 0.1
  done
  return 0
}

for g in $groups; do kill -TERM -- -"$g" 2>/dev/null; done
if ! wait_gone 10; then
  for g in $groups; do kill -KILL -- -"$g" 2>/dev/null; done
  # SIGKILL cannot be refused; the bound is only for a machine that is
  # very busy, and a member still there after it is reported.
  wait_gone 120 || { echo "stop.sh: processes of $state outlived SIGKILL" >&2; exit 1; }
fi
rm -f "$state/pids" "$state/env"
if [ -f "$state/squid-home" ]; then
  home=$(cat "$state/squid-home")
  case "$home" in */sfemu-squid.*) rm -rf "$home" ;; esac
  rm -f "$state/squid-home" "$state/squid"
fi
exit 0
