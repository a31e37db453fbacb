#!/usr/bin/env bash
# isql runs a SELECT against the emulator through unixODBC: the rows it
# prints are the ones picked from the org's records (the control API).
# Arguments: the driver library, the emulator's env file, a scratch directory.
set -euo pipefail
library=$1
env_file=$2
dir=$3
rm -rf "$dir"
mkdir -p "$dir"
# shellcheck disable=SC1090
source <(grep -E '^SFEMU_[A-Z_]+=' "$env_file" | sed 's/^/export /')
export ODBCSYSINI=$dir ODBCINI=$dir/odbc.ini
printf '[QVSF]\nDriver = %s\n' "$library" >"$dir/odbcinst.ini"
printf '[emu]\nDriver = QVSF\nuri = %s\ncert = %s\ntoken = %s\n' \
  "$SFEMU_LOGIN_URL" "$SFEMU_CA_FILE" "$SFEMU_TOKEN" >"$dir/odbc.ini"

query="SELECT Name, NumberOfEmployees FROM Account WHERE NumberOfEmployees > 1000 AND Name LIKE 'u%'"
got=$(echo "$query" | LD_PRELOAD="${QVSF_PRELOAD:-}" isql -b -d'|' emu "$SFEMU_USER" "$SFEMU_PASSWORD" | sort)
expected=$(/usr/bin/python3 -c '
import json, sys, urllib.request
for r in json.load(urllib.request.urlopen("http://127.0.0.1:%s/records/Account" % sys.argv[1])):
    name, n = r.get("Name"), r.get("NumberOfEmployees")
    if name and n is not None and int(n) > 1000 and name.lower().startswith("u"):
        print("%s|%s" % (name, n))' "$SFEMU_CONTROL_PORT" | sort)
if [ -z "$expected" ] || [ "$got" != "$expected" ]; then
  printf 'isql printed:\n%s\nexpected:\n%s\n' "$got" "$expected"
  exit 1
fi
echo "isql printed the picked rows"
