#!/usr/bin/env bash
# isql lists the organisation's objects (help) and the fields of one
# (help Account) through unixODBC against the emulator: each object as
# catalog SF, schema DBO and type TABLE, the non-queryable AggregateResult
# left out, and Account's fields from Id on.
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

isql_run() {
  echo "$1" | LD_PRELOAD="${QVSF_PRELOAD:-}" isql -b -d'|' emu "$SFEMU_USER" "$SFEMU_PASSWORD"
}
objects=$(isql_run "help")
fields=$(isql_run "help Account")
fail() {
  printf '%s\nhelp printed:\n%s\nhelp Account printed:\n%s\n' "$1" "$objects" "$fields"
  exit 1
}
for name in Account Contact Opportunity Everything__c; do
  grep -q "^SF|DBO|$name|TABLE|" <<<"$objects" || fail "no row for $name"
done
if grep -q "AggregateResult" <<<"$objects"; then fail "AggregateResult listed"; fi
grep -q "^SF|DBO|Account|Id|" <<<"$fields" || fail "no Id field of Account"
grep -q "^SF|DBO|Account|Name|" <<<"$fields" || fail "no Name field of Account"
echo "isql listed the objects and the fields of Account"
