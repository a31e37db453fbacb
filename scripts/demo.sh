#!/usr/bin/env bash
# Demo: builds the driver when needed, starts the local Salesforce emulator
# with the sample organisation (tools/sfemu/start.sh, as the test fixture
# does), registers the driver with `odbcinst -i -d` in a private
# odbcinst.ini and a data source for the emulator in a private odbc.ini
# (ODBCSYSINI and ODBCINI point at a temporary directory, so the system's
# configuration is left alone), and connects with `isql -v`. The emulator
# is stopped again at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QVSF_BUILD_DIR:-$top/build}
if [ ! -f "$build/libqvsf.so" ] || [ ! -d "$top/tools/sfemu/node_modules" ]; then
  "$top/scripts/setup.sh"
fi
if [ ! -f "$build/libqvsf.so" ]; then
  cmake -S "$top" -B "$build" -DQVSF_BENCH=OFF >/dev/null
  cmake --build "$build" -j"${QVSF_JOBS:-$(nproc)}" --target qvsf
fi
library=$build/libqvsf.so

dir=$(mktemp -d /tmp/qvsf-demo.XXXXXX)
state=$dir/sfemu
stop() {
  "$top/tools/sfemu/stop.sh" "$state" >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap stop EXIT
export ODBCSYSINI=$dir ODBCINI=$dir/odbc.ini

echo "== starting the Salesforce emulator with the sample organisation"
"$top/tools/sfemu/start.sh" "$state" --no-proxy --detach
# shellcheck disable=SC1091
. "$state/env"

echo "== registering $library as driver \"qvsf\" in $dir/odbcinst.ini"
printf '[qvsf]\nDescription = Salesforce ODBC driver\nDriver = %s\n' "$library" >"$dir/driver.tmpl"
odbcinst -i -d -f "$dir/driver.tmpl"
echo "== drivers known to the driver manager:"
odbcinst -q -d

# The emulator's certificate is signed by a test CA of its own, named by cert.
cat >"$dir/odbc.ini" <<INI
[qvsf_demo]
Driver = qvsf
Description = the local Salesforce emulator
uri = $SFEMU_LOGIN_URL
user = $SFEMU_USER
password = $SFEMU_PASSWORD
token = $SFEMU_TOKEN
cert = $SFEMU_CA_FILE
INI
echo "== data sources:"
odbcinst -q -s

echo "== isql -v qvsf_demo"
# The login happens at connect.
out=$(isql -v qvsf_demo </dev/null 2>&1 || true)
echo "$out"
grep -q 'Connected!' <<<"$out"
echo "== the driver logged in to the emulator"

echo "== isql: help (the organisation's objects, through SQLTables)"
objects=$(echo "help" | isql -b -d'|' qvsf_demo)
echo "$objects"
grep -q '^SF|DBO|Account|TABLE|' <<<"$objects"
echo "== isql: help Account (its fields, through SQLColumns)"
echo "help Account" | isql -b -d'|' qvsf_demo | sed -n '1,12p'

# A short SQL session as a user would type it at isql's prompt. isql -b reads
# one statement per line; -d'|' separates columns so the output stays short.
session() {
  echo "== isql> $1"
  echo "$1" | isql -b -v -d'|' qvsf_demo 2>&1
}
session "SELECT Name, Industry, NumberOfEmployees FROM Account WHERE NumberOfEmployees > 1000 AND Name LIKE 'G%'"
session "SELECT a.Name, c.LastName FROM Account a INNER JOIN Contact c ON c.AccountId = a.Id WHERE a.Industry = 'Energy'"
session "SELECT Industry, COUNT(*), SUM(AnnualRevenue) FROM Account GROUP BY Industry HAVING COUNT(*) > 1 ORDER BY 2 DESC"
session "INSERT INTO Contact (LastName, FirstName, Title) VALUES ('Demo', 'Dana', 'Tester')"
session "UPDATE Contact SET Title = 'Chief Tester' WHERE LastName = 'Demo'"
out=$(session "SELECT FirstName, LastName, Title FROM Contact WHERE LastName = 'Demo'")
echo "$out"
grep -q '^Dana|Demo|Chief Tester$' <<<"$out"
session "DELETE FROM Contact WHERE LastName = 'Demo'"
out=$(session "SELECT COUNT(*) FROM Contact WHERE LastName = 'Demo'")
echo "$out"
grep -q '^0$' <<<"$out"
echo "== a statement the driver refuses, with its diagnostic"
out=$(session "CREATE TABLE Demo__c (Name VARCHAR(80))" || true)
echo "$out"
grep -q 'Driver does not support DDL (CREATE TABLE)' <<<"$out"
echo "== done"
