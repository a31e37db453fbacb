#!/usr/bin/env bash
# Makes the emulator's test certificates with the openssl command, into the
# folder given (the build tree, never the source tree): a test CA, a server
# certificate for localhost and 127.0.0.1, an expired one, a self-signed one
# and one for another host name, and the CA as a file and a hashed folder.
# Called by start.sh; safe to run again (an existing complete set is kept).
set -euo pipefail
dir=${1:?usage: make-certs.sh DIR}
mkdir -p "$dir"
cd "$dir"
want="ca.pem server.pem server.key expired.pem expired.key selfsigned.pem selfsigned.key wronghost.pem wronghost.key cadir"
complete=1
for f in $want; do [ -e "$f" ] || complete=0; done
# A set whose good server certificate has run out (or soon will) is made anew.
if [ $complete = 1 ] && openssl x509 -checkend 86400 -noout -in server.pem >/dev/null 2>&1; then exit 0; fi

work=$(mktemp -d "$dir/.make.XXXXXX")
trap 'rm -rf "$work"' EXIT
san_local="subjectAltName=DNS:localhost,IP:127.0.0.1"

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" -days 3650 \
  -subj "/O=qvsf tests/CN=qvsf test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

# Leaf certificate signed by the CA: name, subject CN, extension text, days.
leaf() {
  openssl req -newkey rsa:2048 -nodes -keyout "$work/$1.key" -out "$work/$1.csr" -subj "/O=qvsf tests/CN=$2" 2>/dev/null
  printf '%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' "$3" > "$work/$1.ext"
  openssl x509 -req -in "$work/$1.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
    -out "$work/$1.pem" -days "$4" -extfile "$work/$1.ext" 2>/dev/null
}
leaf server localhost "$san_local" 825
leaf wronghost wrong-host.invalid "subjectAltName=DNS:wrong-host.invalid" 825

# Expired: OpenSSL 3.0's req and x509 cannot back-date, so a throwaway CA
# database signs with explicit start and end dates in the past.
mkdir -p "$work/cadb/new"
: > "$work/cadb/index.txt"
echo 1000 > "$work/cadb/serial"
cat > "$work/cadb/ca.cnf" <<CNF
[ ca ]
default_ca = test_ca
[ test_ca ]
dir = $work/cadb
database = \$dir/index.txt
new_certs_dir = \$dir/new
serial = \$dir/serial
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
[ any ]
commonName = supplied
organizationName = optional
[ leaf ]
basicConstraints = CA:FALSE
keyUsage = digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
$san_local
CNF
openssl req -newkey rsa:2048 -nodes -keyout "$work/expired.key" -out "$work/expired.csr" -subj "/O=qvsf tests/CN=localhost" 2>/dev/null
openssl ca -batch -config "$work/cadb/ca.cnf" -extensions leaf -cert "$work/ca.pem" -keyfile "$work/ca.key" \
  -startdate 20200101000000Z -enddate 20210101000000Z -in "$work/expired.csr" -out "$work/expired.pem" -notext 2>/dev/null

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/selfsigned.key" -out "$work/selfsigned.pem" -days 825 \
  -subj "/O=qvsf tests/CN=localhost" -addext "$san_local" 2>/dev/null

mkdir -p "$work/cadir"
cp "$work/ca.pem" "$work/cadir/ca.pem"
openssl rehash "$work/cadir" 2>/dev/null || c_rehash "$work/cadir" >/dev/null

for f in ca.pem ca.key server.pem server.key expired.pem expired.key selfsigned.pem selfsigned.key wronghost.pem wronghost.key; do
  mv -f "$work/$f" "$dir/$f"
done
rm -rf "$dir/cadir"
mv "$work/cadir" "$dir/cadir"
chmod 600 "$dir"/*.key
