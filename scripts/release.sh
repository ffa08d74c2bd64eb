#!/usr/bin/env bash
# Signs the updatable files that scripts/package.sh wrote to dist/ (PELLORA_DIST) and
# writes the update manifest dist/update.json for the given base URL:
#
#   PELLORA_RELEASE_KEY_FILE=/secure/place/release.key \
#     scripts/release.sh VERSION NOTES_FILE BASE_URL
#
# PELLORA_RELEASE_KEY_FILE names the minisign secret key; it must live outside the
# repository (minisign asks for its password, if it has one). Each file gets a
# FILE.minisig beside it; the manifest's entries point to BASE_URL/FILE. Every
# signature is then checked with the public key the application is built with:
# PELLORA_UPDATE_PUBKEY, or else the one in the package build's CMake cache.
#
# Windows: when dist/ holds Windows files of VERSION, the installers and the
# headless tool's zip are made here anew from the Windows build's files
# (PELLORA_WINDOWS_BIN, default build-windows/bin), before the minisign
# signatures. With PELLORA_AUTHENTICODE_CERT naming a code-signing certificate
# (PKCS#12, outside the repository; see scripts/authenticode-sign.sh) every
# program, library and installer is signed with Authenticode and verified;
# without one the release says that they are not signed.
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: PELLORA_RELEASE_KEY_FILE=KEY $0 VERSION NOTES_FILE BASE_URL" >&2
  exit 2
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
version=$1 notes=$(realpath -m "$2") base_url=${3%/}
dist=$(realpath -m "${PELLORA_DIST:-$repo/dist}")
build=$(realpath -m "${PELLORA_PACKAGE_BUILD:-$repo/build-release}")
fail() {
  echo "release: $*" >&2
  exit 1
}

[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "VERSION must be MAJOR.MINOR.PATCH, not '$version'"
[ -f "$notes" ] || fail "no notes file $notes"
[[ $base_url == https://* ]] || fail "BASE_URL must be an https:// address"
[ -n "${PELLORA_RELEASE_KEY_FILE:-}" ] || fail "PELLORA_RELEASE_KEY_FILE must name the minisign secret key file"
key=$(realpath -e "$PELLORA_RELEASE_KEY_FILE" 2>/dev/null) || fail "the key file named by PELLORA_RELEASE_KEY_FILE does not exist"
# Inside the checkout only where git ignores it (a build folder's test key).
outside_repository() {
  case $1 in
    "$repo"/*)
      ! git -C "$repo" rev-parse --git-dir >/dev/null 2>&1 || git -C "$repo" check-ignore -q "$1" ;;
  esac
}
outside_repository "$key" || fail "the secret key must not live inside the repository"
public_key=${PELLORA_UPDATE_PUBKEY:-}
if [ -z "$public_key" ] && [ -f "$build/CMakeCache.txt" ]; then
  public_key=$(sed -n 's/^PELLORA_UPDATE_PUBKEY:STRING=//p' "$build/CMakeCache.txt")
fi
[ -n "$public_key" ] || fail "no public key: set PELLORA_UPDATE_PUBKEY to the one the application is built with"
command -v minisign >/dev/null || fail "minisign is not installed"

setup_name=pellora-sync-$version-windows-x86_64-setup.exe
msi_name=pellora-sync-$version-windows-x86_64.msi
zip_name=pellora-sync-serve-$version-windows-x86_64.zip
if [ -f "$dist/$setup_name" ] || [ -f "$dist/$msi_name" ] || [ -f "$dist/$zip_name" ]; then
  windows_bin=$(realpath -m "${PELLORA_WINDOWS_BIN:-$repo/build-windows/bin}")
  [ -f "$windows_bin/pellora-sync.exe" ] ||
    fail "dist holds Windows files, but there is no Windows application to release ($windows_bin/pellora-sync.exe)"
  # A copy that reports an older version than its installer would be offered the
  # same update again and again.
  if [ -f "$windows_bin/../CMakeCache.txt" ]; then
    built=$(sed -n 's/^PELLORA_VERSION:STRING=//p' "$windows_bin/../CMakeCache.txt")
    [ "$built" = "$version" ] ||
      fail "the Windows build is of version $built, not $version (scripts/package.sh $version builds it)"
  fi
  if [ -n "${PELLORA_AUTHENTICODE_CERT:-}" ]; then
    certificate=$(realpath -e "$PELLORA_AUTHENTICODE_CERT" 2>/dev/null) ||
      fail "the certificate file named by PELLORA_AUTHENTICODE_CERT does not exist"
    outside_repository "$certificate" || fail "the code-signing certificate must not live inside the repository"
    if [ -n "${PELLORA_AUTHENTICODE_PASSWORD_FILE:-}" ]; then
      password_file=$(realpath -e "$PELLORA_AUTHENTICODE_PASSWORD_FILE" 2>/dev/null) ||
        fail "the file named by PELLORA_AUTHENTICODE_PASSWORD_FILE does not exist"
      outside_repository "$password_file" || fail "the certificate's password must not live inside the repository"
    fi
    export SIGN_COMMAND=$repo/scripts/authenticode-sign.sh
    echo "== release: Windows programs and installers, signed with Authenticode"
  else
    unset SIGN_COMMAND
    echo "== release: Windows programs and installers, NOT signed with Authenticode (PELLORA_AUTHENTICODE_CERT is" \
      "not set): SmartScreen will say \"Windows protected your PC\" and name no publisher"
  fi
  "$repo/host/packaging/windows/installer/make-installers.sh" "$windows_bin" "$version" "$dist" >/dev/null ||
    fail "making the Windows installers failed"
  windows_work=$(mktemp -d)
  cp "$windows_bin/pellora-sync-serve.exe" "$windows_work/"
  [ -z "${SIGN_COMMAND:-}" ] || "$SIGN_COMMAND" "$windows_work/pellora-sync-serve.exe"
  rm -f "$dist/$zip_name"
  zip -j -q -X "$dist/$zip_name" "$windows_work/pellora-sync-serve.exe"
  rm -rf "$windows_work"
fi

# Target keys the updater looks up (updater/src/target.cpp) and the file each takes.
entries=()
add_entry() {
  [ -f "$dist/$2" ] && entries+=("$1 $2")
  return 0
}
add_entry linux-x86_64 "pellora-sync-$version-linux-x86_64"
add_entry linux-x86_64-deb "pellora-sync_${version}_amd64.deb"
add_entry windows-x86_64-nsis "$setup_name"
add_entry windows-x86_64-msi "$msi_name"
# A copy no installer recorded takes the per-user installer.
add_entry windows-x86_64 "$setup_name"
[ ${#entries[@]} -gt 0 ] || fail "no updatable file of version $version in $dist (run scripts/package.sh $version)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
base64 -d <<<"$public_key" >"$work/release.pub" 2>/dev/null || fail "PELLORA_UPDATE_PUBKEY is not Base64"

rm -f "$dist/update.json"
signed=()
for entry in "${entries[@]}"; do
  file=${entry#* }
  case " ${signed[*]} " in *" $file "*) continue ;; esac
  echo "== release: signing $file"
  minisign -S -s "$key" -m "$dist/$file" -x "$dist/$file.minisig" -t "pellora-sync $version $file" >/dev/null ||
    fail "signing $file failed"
  minisign -V -q -p "$work/release.pub" -m "$dist/$file" -x "$dist/$file.minisig" >/dev/null ||
    fail "the signature of $file does not hold for the application's public key (a different key?)"
  signed+=("$file")
done

printf '%s\n' "${entries[@]}" | python3 -c '
import base64, datetime, json, sys
version, notes_file, base_url, dist = sys.argv[1:]
with open(notes_file, encoding="utf-8") as notes:
    text = notes.read().strip()
platforms = {}
for line in sys.stdin.read().splitlines():
    key, name = line.split(" ", 1)
    with open(f"{dist}/{name}.minisig", "rb") as signature:
        platforms[key] = {"url": f"{base_url}/{name}", "signature": base64.b64encode(signature.read()).decode()}
date = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0).strftime("%Y-%m-%dT%H:%M:%SZ")
manifest = {"version": version, "notes": text, "pub_date": date, "platforms": platforms}
with open(f"{dist}/update.json", "w", encoding="utf-8") as out:
    json.dump(manifest, out, indent=2, ensure_ascii=False)
    out.write("\n")
' "$version" "$notes" "$base_url" "$dist"
echo "== release: $dist/update.json ($(printf '%s ' "${entries[@]%% *}"))"
echo "Upload the signed files and update.json; update.json is what the update endpoint serves."
