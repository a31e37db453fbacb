#!/usr/bin/env bash
# Starts the emulator and the two test proxies (Basic and Digest) on free
# loopback ports and writes their settings as KEY=VALUE lines to STATE/env.
# Used by the CTest fixture sfemu and by the demo; stop.sh STATE ends
# everything this script started. Usage: start.sh STATE_DIR [--org DIR] [--no-proxy]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
state=${1:?usage: start.sh STATE_DIR [--org DIR] [--no-proxy] [--detach]}
shift
org="$here/orgs/sample"
proxies=1
watch=$PPID
while [ $# -gt 0 ]; do
  case "$1" in
    --org) org=$2; shift 2 ;;
    --no-proxy) proxies=0; shift ;;
    --detach) watch=0; shift ;;
    *) echo "start.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$state"
state=$(cd "$state" && pwd)

# Whatever a previous run left behind in this folder is ended first.
"$here/stop.sh" "$state" >/dev/null 2>&1 || true
rm -f "$state/env" "$state/ports.json" "$state/pids"
trap 'echo "start.sh: failed, stopping what was started" >&2; "$here/stop.sh" "$state" >/dev/null 2>&1 || true' ERR

if [ ! -d "$here/node_modules/@jetstreamapp/soql-parser-js" ]; then
  echo "start.sh: tools/sfemu/node_modules is missing; run scripts/setup.sh" >&2
  exit 1
fi
"$here/make-certs.sh" "$state/certs"

# Starts a command in its own session (so stop.sh can end its whole process
# group) and notes its process id in STATE/pids under a name.
launch() {
  local name=$1; shift
  setsid "$@" </dev/null >>"$state/$name.out" 2>&1 &
  echo "$name $!" >> "$state/pids"
}

# The emulator takes its ports from a block of 500 (four for each instance);
# the proxies may tunnel into that block only. A block that is busy is skipped.
started=0
for attempt in 1 2 3 4 5 6 7 8; do
  lo=$(( 20000 + (RANDOM * 32768 + RANDOM) % 60 * 500 ))
  hi=$(( lo + 499 ))
  rm -f "$state/ports.json"
  launch emu node "$here/server.js" --org "$org" --certs "$state/certs" --ports-file "$state/ports.json" \
    --log "$state/emu.log" --port-range "$lo-$hi" --watch-pid "$watch" --pids-file "$state/pids"
  pid=$(awk '$1=="emu"{p=$2} END{print p}' "$state/pids")
  # a large org takes a while to load; the wait ends when the ports are
  # known or the emulator has given up (the bound is for a stuck start only)
  until=$((SECONDS + 240))
  while [ ! -s "$state/ports.json" ] && [ $SECONDS -lt $until ]; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -s "$state/ports.json" ]; then started=1; break; fi
  kill -- -"$pid" 2>/dev/null || true
  sed -i '/^emu /d' "$state/pids"
done
[ $started = 1 ] || { echo "start.sh: the emulator did not start; see $state/emu.out" >&2; false; }

port() { node -e 'const p=require(process.argv[1]); console.log(p[process.argv[2]])' "$state/ports.json" "$1"; }
main=$(port main); expired=$(port expired); selfsigned=$(port selfsigned); wronghost=$(port wronghost); control=$(port control)

# Waits until a TLS port completes a handshake and the control API answers.
node "$here/ctl.js" --control "$control" wait-ready "$main" "$state/certs/ca.pem"

proxy_user=qvproxy
proxy_pass=$(openssl rand -hex 12)
basic_port=""
digest_port=""
if [ $proxies = 1 ]; then
  squid_bin=$(command -v squid || echo /usr/sbin/squid)
  [ -x "$squid_bin" ] || { echo "start.sh: squid is not installed; run scripts/setup.sh" >&2; false; }
  helpers=/usr/lib/squid
  effective=""
  owner=""
  if [ "$(id -u)" = 0 ]; then
    # squid gives up root for this user; its folder must be the user's.
    for u in proxy nobody; do id "$u" >/dev/null 2>&1 && { owner=$u; break; }; done
    effective="cache_effective_user $owner"
  fi
  # squid's files live in a temporary folder of their own: as root squid
  # works as another user, who may not be able to reach the build tree.
  squid_home=$(mktemp -d "${TMPDIR:-/tmp}/sfemu-squid.XXXXXX")
  echo "$squid_home" > "$state/squid-home"
  chmod 755 "$squid_home"
  ln -sfn "$squid_home" "$state/squid"
  start_proxy() {
    local scheme=$1 dir="$squid_home/$1" p auth realm
    mkdir -p "$dir"
    realm="qvsf-$scheme-proxy"
    if [ "$scheme" = basic ]; then
      htpasswd -bc "$dir/passwd" "$proxy_user" "$proxy_pass" 2>/dev/null
      auth="auth_param basic program $helpers/basic_ncsa_auth $dir/passwd"
    else
      printf '%s:%s:%s\n' "$proxy_user" "$realm" \
        "$(printf '%s' "$proxy_user:$realm:$proxy_pass" | md5sum | cut -d' ' -f1)" > "$dir/passwd"
      auth="auth_param digest program $helpers/digest_file_auth -c $dir/passwd"
    fi
    chmod 600 "$dir/passwd"
    for _ in 1 2 3 4 5; do
      p=$(node "$here/ctl.js" free-port)
      sed -e "s#@PORT@#$p#; s#@DIR@#$dir#g; s#@EFFECTIVE_USER@#$effective#; s#@AUTH@#$auth#; s#@SCHEME@#$scheme#g" \
          -e "s#@REALM@#$realm#; s#@EMU_PORTS@#$lo-$hi#" "$here/squid.conf.in" > "$dir/squid.conf"
      [ -n "$owner" ] && chown -R "$owner" "$dir"
      launch "squid-$scheme" "$squid_bin" -N -f "$dir/squid.conf"
      local spid
      spid=$(awk -v n="squid-$scheme" '$1==n{p=$2} END{print p}' "$state/pids")
      # the wait ends when squid answers or has given up (its port taken)
      if node "$here/ctl.js" wait-port "$p" 120 "$spid"; then
        eval "${scheme}_port=$p"
        return 0
      fi
      kill -- -"$spid" 2>/dev/null || true
      sed -i "/^squid-$scheme /d" "$state/pids"
    done
    echo "start.sh: squid ($scheme) did not start; see $dir/cache.log" >&2
    return 1
  }
  start_proxy basic
  start_proxy digest
fi

user=$(node -e 'const o=require(process.argv[1]); const u=o.users[0]; console.log([u.username,u.password,u.token||""].join("\n"))' "$org/org.json")
{
  echo "SFEMU_HOST=127.0.0.1"
  echo "SFEMU_PORT=$main"
  echo "SFEMU_LOGIN_URL=https://127.0.0.1:$main/services/Soap/u/27.0"
  echo "SFEMU_CA_FILE=$state/certs/ca.pem"
  echo "SFEMU_CA_DIR=$state/certs/cadir"
  echo "SFEMU_PORT_EXPIRED=$expired"
  echo "SFEMU_PORT_SELFSIGNED=$selfsigned"
  echo "SFEMU_PORT_WRONGHOST=$wronghost"
  echo "SFEMU_CONTROL_PORT=$control"
  echo "SFEMU_PROXY_BASIC_PORT=$basic_port"
  echo "SFEMU_PROXY_DIGEST_PORT=$digest_port"
  echo "SFEMU_PROXY_USER=$proxy_user"
  echo "SFEMU_PROXY_PASS=$proxy_pass"
  echo "SFEMU_USER=$(sed -n 1p <<<"$user")"
  echo "SFEMU_PASSWORD=$(sed -n 2p <<<"$user")"
  echo "SFEMU_TOKEN=$(sed -n 3p <<<"$user")"
  echo "SFEMU_CTL=$here/ctl.js"
} > "$state/env.tmp"
mv "$state/env.tmp" "$state/env"
trap - ERR
echo "sfemu: emulator on https://127.0.0.1:$main (control $control), proxies basic=$basic_port digest=$digest_port; settings in $state/env"
