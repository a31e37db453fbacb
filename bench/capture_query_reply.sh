#!/usr/bin/env bash
# Captures the reply body that bench/query_decode_bench decodes: one query
# call of 2000 records x 10 fields of the emulator's Bulk__c (a gen-org.js
# org), written as the service sent it. Run once by hand; the bytes are
# kept in bench/data/ so that every run of the benchmark reads the same.
# Usage: bench/capture_query_reply.sh [OUT_FILE]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
emu="$here/../tools/sfemu"
out=${1:-$here/data/query_reply_2000x10.xml}
work=$(mktemp -d)
trap '"$emu/stop.sh" "$work/state" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

node "$emu/gen-org.js" "$work/org" 2000 >/dev/null
"$emu/start.sh" "$work/state" --org "$work/org" --no-proxy >/dev/null
# shellcheck disable=SC1091
. "$work/state/env"

soap() {  # url, body file -> reply body on standard output
  curl -sS --cacert "$SFEMU_CA_FILE" -H 'Content-Type: text/xml; charset=UTF-8' -H 'SOAPAction: ""' \
    --data-binary "@$2" "$1"
}
envelope='<?xml version="1.0" encoding="UTF-8"?><soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/" xmlns:urn="urn:partner.soap.sforce.com">'
cat > "$work/login.xml" <<XML
$envelope<soapenv:Body><urn:login><urn:username>$SFEMU_USER</urn:username><urn:password>$SFEMU_PASSWORD$SFEMU_TOKEN</urn:password></urn:login></soapenv:Body></soapenv:Envelope>
XML
login=$(soap "$SFEMU_LOGIN_URL" "$work/login.xml")
session=$(sed -n 's:.*<sessionId>\([^<]*\)</sessionId>.*:\1:p' <<<"$login")
server=$(sed -n 's:.*<serverUrl>\([^<]*\)</serverUrl>.*:\1:p' <<<"$login")
[ -n "$session" ] && [ -n "$server" ] || { echo "capture: login failed" >&2; exit 1; }

cat > "$work/query.xml" <<XML
$envelope<soapenv:Header><urn:SessionHeader><urn:sessionId>$session</urn:sessionId></urn:SessionHeader><urn:QueryOptions><urn:batchSize>2000</urn:batchSize></urn:QueryOptions></soapenv:Header><soapenv:Body><urn:query><urn:queryString>SELECT Id ,Name ,Seq__c ,Amount__c ,Day__c ,Active__c ,Region__c ,Note__c ,Logged__c ,Parent__c  FROM Bulk__c</urn:queryString></urn:query></soapenv:Body></soapenv:Envelope>
XML
soap "$server" "$work/query.xml" > "$work/reply.xml"
grep -q '<done>true</done>' "$work/reply.xml" || { echo "capture: the reply is not one whole batch" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
mv "$work/reply.xml" "$out"
echo "capture: $(wc -c < "$out") bytes in $out"
