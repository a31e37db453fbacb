#!/usr/bin/env bash
# Demo: builds the driver, registers it with `odbcinst -i -d` in a private
# odbcinst.ini (ODBCSYSINI points at a temporary directory, so the system's
# configuration is left alone), names a data source for it, and shows isql
# loading the driver and reaching its entry points.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QVSF_BUILD_DIR:-$top/build}
if [ ! -f "$build/libqvsf.so" ]; then
  "$top/scripts/setup.sh"
  cmake -S "$top" -B "$build" -DQVSF_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target qvsf
fi
library=$build/libqvsf.so

dir=$(mktemp -d /tmp/qvsf-demo.XXXXXX)
trap 'rm -rf "$dir"' EXIT
export ODBCSYSINI=$dir ODBCINI=$dir/odbc.ini

echo "== registering $library as driver \"qvsf\" in $dir/odbcinst.ini"
printf '[qvsf]\nDescription = Salesforce ODBC driver\nDriver = %s\n' "$library" >"$dir/driver.tmpl"
odbcinst -i -d -f "$dir/driver.tmpl"
echo "== drivers known to the driver manager:"
odbcinst -q -d
printf '[qvsf_demo]\nDriver = qvsf\nDescription = demo data source\n' >"$dir/odbc.ini"
echo "== data sources:"
odbcinst -q -s

echo "== isql -v qvsf_demo"
# The driver answers through its own entry points; connecting comes with a
# later step of the build, so for now the answer is the driver's refusal.
isql -v qvsf_demo demo_user demo_password </dev/null || true
