#!/usr/bin/env bash
# isql's table mode against the emulator, as a person reads numbers: a
# currency of 350000000 shows as 350000000 (not 3.5e+08), and the widest
# double text fits the column isql sizes from the display size (it used to be
# cut to -3.3333333333333334e-0).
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

query="SELECT AnnualRevenue, CAST(-1.0/30000000 AS DOUBLE), 0.00001e0 FROM Account WHERE AnnualRevenue = 350000000"
got=$(echo "$query" | LD_PRELOAD="${QVSF_PRELOAD:-}" isql emu "$SFEMU_USER" "$SFEMU_PASSWORD")
row=$(grep -E '^\| *[0-9]' <<<"$got" | head -1 | tr -s ' ')
if [ "$row" != "| 350000000 | -3.3333333333333334e-08 | 0.00001 |" ]; then
  printf 'isql printed:\n%s\n' "$got"
  exit 1
fi
echo "isql printed the numbers whole"
