#!/bin/sh
# For each folder, its own certificate authority and a server certificate for
# 127.0.0.1 (and the proxy test's name) signed by it, for the updater tests' HTTPS server: ca.pem, server.pem,
# server.key.
#
#   make_test_certificates.sh OUTPUT_DIR...
set -eu
for out in "$@"; do
  mkdir -p "$out"
  (
    cd "$out"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
      -subj '/CN=Pellora Test CA' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign \
      -keyout ca.key -out ca.pem 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=127.0.0.1' \
      -keyout server.key -out server.csr 2>/dev/null
    # The address also as a DNS name: curl's Schannel backend matches a host against
    # the DNS names of a certificate only. updates.pellora.test is the name the proxy
    # test asks its proxy for (.test never resolves; the proxy maps it to loopback).
    printf 'subjectAltName=IP:127.0.0.1,DNS:127.0.0.1,DNS:updates.pellora.test\nextendedKeyUsage=serverAuth\n' >server.ext
    openssl x509 -req -days 2 -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -extfile server.ext \
      -out server.pem 2>/dev/null
  )
done
