#!/usr/bin/env bash
# Signs Windows executables, libraries and installers in place with Authenticode
# (osslsigncode), for scripts/release.sh:
#
#   PELLORA_AUTHENTICODE_CERT=/secure/place/code-signing.p12 scripts/authenticode-sign.sh FILE...
#
# PELLORA_AUTHENTICODE_CERT names a PKCS#12 file with the code-signing certificate,
# its chain and key, kept outside the repository; PELLORA_AUTHENTICODE_PASSWORD_FILE
# may name a file holding its password (read by osslsigncode itself, so it appears
# on no command line), and PELLORA_AUTHENTICODE_TIMESTAMP_URL a time-stamping
# service. Every file is verified once signed (osslsigncode verify, against the
# authorities of PELLORA_AUTHENTICODE_CA_FILE when set, else the system's).
# Nothing of the certificate or its password is printed.
set -euo pipefail
fail() {
  echo "authenticode-sign: $*" >&2
  exit 1
}
[ -n "${PELLORA_AUTHENTICODE_CERT:-}" ] || fail "PELLORA_AUTHENTICODE_CERT must name the certificate file"
[ -f "$PELLORA_AUTHENTICODE_CERT" ] || fail "the file named by PELLORA_AUTHENTICODE_CERT does not exist"
command -v osslsigncode >/dev/null || fail "osslsigncode is not installed"
options=(-pkcs12 "$PELLORA_AUTHENTICODE_CERT" -h sha256 -n "Pellora Sync" -i "https://pellora.app")
[ -n "${PELLORA_AUTHENTICODE_PASSWORD_FILE:-}" ] && options+=(-readpass "$PELLORA_AUTHENTICODE_PASSWORD_FILE")
[ -n "${PELLORA_AUTHENTICODE_TIMESTAMP_URL:-}" ] && options+=(-ts "$PELLORA_AUTHENTICODE_TIMESTAMP_URL")
for file in "$@"; do
  rm -f "$file.signed"
  osslsigncode sign "${options[@]}" -in "$file" -out "$file.signed" >/dev/null 2>"$file.sign-errors" || {
    # osslsigncode's own messages name neither the password nor the key.
    cat "$file.sign-errors" >&2
    rm -f "$file.signed" "$file.sign-errors"
    fail "signing $(basename "$file") failed"
  }
  rm -f "$file.sign-errors"
  mv "$file.signed" "$file"
  osslsigncode verify ${PELLORA_AUTHENTICODE_CA_FILE:+-CAfile "$PELLORA_AUTHENTICODE_CA_FILE"} -in "$file" \
    >"$file.verify" 2>&1 || {
    cat "$file.verify" >&2
    rm -f "$file.verify"
    fail "the signature of $(basename "$file") does not verify"
  }
  rm -f "$file.verify"
done
