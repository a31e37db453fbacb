#!/usr/bin/env bash
# Registers the built driver with `odbcinst -i -d` in a private odbcinst.ini,
# names a data source for it, and checks that isql loads the library and
# reaches its entry points (the driver's own answer comes back, not the
# driver manager's failure to load it).
# Arguments: the driver library, a scratch directory.
set -euo pipefail
library=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir"
export ODBCSYSINI=$dir ODBCINI=$dir/odbc.ini
printf '[qvsf_test]\nDescription = Salesforce ODBC driver\nDriver = %s\n' "$library" >"$dir/driver.tmpl"
odbcinst -i -d -f "$dir/driver.tmpl" >/dev/null
odbcinst -q -d | grep -qx '\[qvsf_test\]' || { echo "driver not registered"; exit 1; }
# The data source points at a closed loopback port, so the driver's own
# refusal comes back at once and no outside network is ever tried.
printf '[qvsf_dsn]\nDriver = qvsf_test\nuri = https://127.0.0.1:1/services/Soap/u/27\n' >"$dir/odbc.ini"

# A sanitized driver needs its runtimes loaded first in a program built without them.
out=$(LD_PRELOAD="${QVSF_PRELOAD:-}" isql -v qvsf_dsn user secret 2>&1 </dev/null || true)
echo "$out"
if grep -qE "Can't open lib|file not found|Data source name not found|undefined symbol" <<<"$out"; then
  echo "isql did not load the driver"
  exit 1
fi
# Either connected, or an answer that came from the driver's own entry points
# (isql is an ODBC 2 application, so the driver manager shows HY states as S1).
grep -qE 'Connected!|\[IM001\]|\[(08|HY|S1|28|IM0|01)[0-9A-Z]{3}\]' <<<"$out" || { echo "no answer from the driver"; exit 1; }
echo "isql reached the driver"
