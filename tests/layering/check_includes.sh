#!/usr/bin/env bash
# Fails, naming the lines, when a layer includes a header of a layer above it.
set -u
top=$1
found=0
check() {  # folder, forbidden include prefix (a regular expression)
    local hits
    hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($2)" "$top/$1" 2>/dev/null)
    if [ -n "$hits" ]; then
        echo "$1 must not include $2:"
        echo "$hits"
        found=1
    fi
}
check libraries 'interface/|states/|dal/|schema/|zrv/|dataio/|evaluate/|parser/|validate/|execute/|sort/|tree/'
check include 'interface/|states/|dal/|schema/|zrv/|dataio/|evaluate/|parser/|validate/|execute/|sort/|tree/'
check src/zrv 'interface/'
exit $found
