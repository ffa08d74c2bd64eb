#!/usr/bin/env bash
# The Windows installers under Wine, in a Wine prefix and on a virtual display of
# their own (the passive installers show their progress):
#   - made by scripts/release.sh for versions N and N+1, signed with Authenticode
#     by a certificate made here, every signed file verified with osslsigncode;
#   - the per-user installer (setup.exe /S): files, shortcut, uninstall entry,
#     the installed headless tool runs;
#   - the update of that copy from N to N+1 through the updater
#     (pellora-update-driver, against the updater tests' HTTPS server on
#     127.0.0.1): the installer started with the updater's own arguments, N+1 in
#     place and the application started again with its arguments;
#   - its uninstaller: the program goes, the user's data stays (unless the box
#     for it is ticked: /REMOVEUSERDATA);
#   - the per-machine package (msiexec /i ... /qn): files, shortcut, uninstall
#     entry; its update to N+1 through the updater (msiexec /passive) upgrades in
#     place; a per-user installer offered to it is refused; msiexec /x removes it
#     and keeps the user's data.
# The window cannot run under Wine: a stand-in program (pellora-sync-stand-in.exe)
# takes the place of pellora-sync.exe and records how it was started, and a
# MinGW DLL that of WebView2Loader.dll when the Windows build has none.
#
#   scripts/windows-installers-test.sh [BUILD_DIR]     (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=$(realpath "${1:-build-windows}")
bin=$build/bin
work=$build/installer-test
installer_dir=host/packaging/windows/installer
version_n=$(sed -n 's/^PELLORA_VERSION:STRING=//p' "$build/CMakeCache.txt")
IFS=. read -r major minor patch <<<"$version_n"
version_next=$major.$minor.$((patch + 1))
started=$(date +%s)
failures=0
section() { echo "== installers, $(($(date +%s) - started)) s: $*"; }
pass() { echo "  ok: $*"; }
fail() {
  echo "  FAILED: $*" >&2
  failures=$((failures + 1))
}
check() { # DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
# Waits (at most SECONDS) until COMMAND succeeds.
wait_for() { # SECONDS COMMAND...
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 5))); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

rm -rf "$work"
mkdir -p "$work"

# --- a prefix and a display of their own ---------------------------------------
export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
wineserver_started=false
cleanup() {
  if $wineserver_started; then wineserver -k 2>/dev/null || true; fi
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
wait_for 10 test -s "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")
wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
wineserver -w
wineserver -p
wineserver_started=true
wine cmd /c exit >/dev/null 2>&1 </dev/null
prefix_made=$(date +%s)

winpath() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }
unixpath() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
windows_folder() { unixpath "$(wine cmd /c echo "%$1%" 2>/dev/null </dev/null | tr -d '\r')"; }
registry_value() { # KEY NAME
  # A loaded machine can make one `wine reg` start fail outright (seen once);
  # a query that ran and found no such value is not asked again.
  local answer attempt
  for attempt in 1 2 3; do
    if answer=$(wine reg query "$1" /v "$2" 2>/dev/null </dev/null); then break; fi
    [ -n "$answer" ] && break
  done
  tr -d '\r' <<<"$answer" | sed -n "s/^ *$2 *REG_[A-Z]* *//p"
}
local_app_data=$(windows_folder LOCALAPPDATA)
app_data=$(windows_folder APPDATA)
program_files=$(windows_folder ProgramFiles)

# --- release N and N+1, signed --------------------------------------------------
section "making releases $version_n and $version_next"
# The files of each version: the headless tool as built, stand-ins for the window.
stage() { # VERSION
  local folder=$work/stage-$1
  mkdir -p "$folder"
  cp "$bin/pellora-sync-serve.exe" "$folder/"
  cp "$bin/pellora-sync-stand-in.exe" "$folder/pellora-sync.exe"
  if [ -f "$bin/WebView2Loader.dll" ]; then
    cp "$bin/WebView2Loader.dll" "$folder/"
  else
    cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$folder/WebView2Loader.dll"
  fi
  if [ -f "$bin/THIRD-PARTY-NOTICES.txt" ]; then cp "$bin/THIRD-PARTY-NOTICES.txt" "$folder/"; else : >"$folder/THIRD-PARTY-NOTICES.txt"; fi
  echo "installer test build $1" >>"$folder/THIRD-PARTY-NOTICES.txt"
}
stage "$version_n"
stage "$version_next"

# Authenticode: a certificate authority and a code-signing certificate of its own.
signing=$work/signing
mkdir -p "$signing"
(
  cd "$signing"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Pellora Test Code Signing CA' \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign -keyout ca.key -out ca.pem 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj '/CN=Pellora Test Publisher' -keyout signer.key -out signer.csr 2>/dev/null
  printf 'keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
  openssl x509 -req -days 2 -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -extfile signer.ext \
    -out signer.pem 2>/dev/null
  openssl rand -hex 16 >password
  openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -passout file:password -out signer.p12
  minisign -G -W -p release.pub -s release.key >/dev/null
)
echo "Faster sync" >"$work/notes.txt"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# The zip scripts/package.sh leaves for a Windows build, which makes release.sh make
# the Windows files (anew, signed) from the build's files.
headless_zip() { # VERSION BIN DIST
  mkdir -p "$3"
  (cd "$2" && zip -q -X "$3/pellora-sync-serve-$1-windows-x86_64.zip" pellora-sync-serve.exe)
}
release() { # VERSION
  local dist=$work/dist-$1
  mkdir -p "$dist"
  headless_zip "$1" "$work/stage-$1" "$dist"
  PELLORA_DIST=$dist PELLORA_WINDOWS_BIN=$work/stage-$1 PELLORA_RELEASE_KEY_FILE=$signing/release.key \
    PELLORA_UPDATE_PUBKEY=$(base64 -w0 "$signing/release.pub") PELLORA_AUTHENTICODE_CERT=$signing/signer.p12 \
    PELLORA_AUTHENTICODE_PASSWORD_FILE=$signing/password PELLORA_AUTHENTICODE_CA_FILE=$signing/ca.pem \
    scripts/release.sh "$1" "$work/notes.txt" "https://127.0.0.1:$port" >"$work/release-$1.log" 2>&1 ||
    { cat "$work/release-$1.log" >&2; exit 1; }
}
release "$version_n"
release "$version_next"
setup_n=$work/dist-$version_n/pellora-sync-$version_n-windows-x86_64-setup.exe
msi_n=$work/dist-$version_n/pellora-sync-$version_n-windows-x86_64.msi
dist_next=$work/dist-$version_next
made=$(date +%s)

section "what is made"
verified() { osslsigncode verify -CAfile "$signing/ca.pem" -in "$1" >/dev/null 2>&1; }
for file in "$setup_n" "$msi_n" "$dist_next"/*-setup.exe "$dist_next"/*.msi; do
  check "$(basename "$file") carries a valid Authenticode signature" verified "$file"
done
unzip -q -o "$dist_next/pellora-sync-serve-$version_next-windows-x86_64.zip" -d "$work/zip"
check "the headless tool in the zip is signed" verified "$work/zip/pellora-sync-serve.exe"
check "the manifest names the per-user, per-machine and plain Windows entries" python3 -c '
import json, sys
platforms = json.load(open(sys.argv[1]))["platforms"]
v = sys.argv[2]
assert platforms["windows-x86_64-nsis"]["url"].endswith(f"/pellora-sync-{v}-windows-x86_64-setup.exe")
assert platforms["windows-x86_64-msi"]["url"].endswith(f"/pellora-sync-{v}-windows-x86_64.msi")
assert platforms["windows-x86_64"]["url"] == platforms["windows-x86_64-nsis"]["url"]
' "$dist_next/update.json" "$version_next"
mkdir -p "$work/without-window"
cp "$work/stage-$version_n"/* "$work/without-window/"
rm "$work/without-window/pellora-sync.exe"
refused() { ! "$installer_dir/make-installers.sh" "$work/without-window" "$version_n" "$work/refused" 2>"$work/refused.log" &&
  grep -q 'not in .*: pellora-sync.exe (no installer is made without the application)' "$work/refused.log" &&
  [ ! -e "$work/refused/pellora-sync-$version_n-windows-x86_64-setup.exe" ]; }
check "no installer is made without the application" refused
release_refused() {
  headless_zip "$version_n" "$work/without-window" "$work/dist-without-window"
  ! PELLORA_DIST=$work/dist-without-window PELLORA_WINDOWS_BIN=$work/without-window \
    PELLORA_RELEASE_KEY_FILE=$signing/release.key PELLORA_UPDATE_PUBKEY=$(base64 -w0 "$signing/release.pub") \
    scripts/release.sh "$version_n" "$work/notes.txt" "https://127.0.0.1:$port" >"$work/release-refused.log" 2>&1 &&
    grep -q 'no Windows application to release' "$work/release-refused.log" &&
    [ ! -e "$work/dist-without-window/update.json" ]
}
check "no release is made of a Windows build without the application" release_refused
other_version_refused() {
  mkdir -p "$work/other-version"
  cp -r "$work/stage-$version_n" "$work/other-version/bin"
  echo "PELLORA_VERSION:STRING=$version_next" >"$work/other-version/CMakeCache.txt"
  headless_zip "$version_n" "$work/other-version/bin" "$work/dist-other-version"
  ! PELLORA_DIST=$work/dist-other-version PELLORA_WINDOWS_BIN=$work/other-version/bin \
    PELLORA_RELEASE_KEY_FILE=$signing/release.key PELLORA_UPDATE_PUBKEY=$(base64 -w0 "$signing/release.pub") \
    scripts/release.sh "$version_n" "$work/notes.txt" "https://127.0.0.1:$port" >"$work/release-other.log" 2>&1 &&
    grep -q "the Windows build is of version $version_next, not $version_n" "$work/release-other.log"
}
check "no release is made of a Windows build of another version" other_version_refused
echo "unsigned" >"$work/notes-unsigned.txt"
unsigned_says_so() {
  headless_zip "$version_n" "$work/stage-$version_n" "$work/dist-unsigned"
  PELLORA_DIST=$work/dist-unsigned PELLORA_WINDOWS_BIN=$work/stage-$version_n PELLORA_RELEASE_KEY_FILE=$signing/release.key \
    PELLORA_UPDATE_PUBKEY=$(base64 -w0 "$signing/release.pub") \
    scripts/release.sh "$version_n" "$work/notes-unsigned.txt" "https://127.0.0.1:$port" >"$work/release-unsigned.log" 2>&1 &&
    grep -q 'NOT signed with Authenticode' "$work/release-unsigned.log" &&
    ! verified "$work/dist-unsigned/pellora-sync-$version_n-windows-x86_64-setup.exe" &&
    ! grep -q -F "$(cat "$signing/password")" "$work/release-$version_next.log"
}
check "without a certificate the release says the files are unsigned (and no log holds the password)" unsigned_says_so

# --- per user --------------------------------------------------------------------
section "per-user installer"
user_dir="$local_app_data/Programs/Pellora Sync"
user_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\PelloraSync'
user_shortcut="$app_data/Microsoft/Windows/Start Menu/Programs/Pellora Sync.lnk"
wine "$(winpath "$setup_n")" /S </dev/null || fail "setup.exe /S ended with status $?"
listing() { (cd "$1" && ls -1 | sort | tr '\n' ' '); }
check "setup.exe /S installs the files" test "$(listing "$user_dir")" = \
  "THIRD-PARTY-NOTICES.txt WebView2Loader.dll install-kind pellora-sync-serve.exe pellora-sync.exe uninstall.exe "
check "it records the install kind nsis" test "$(cat "$user_dir/install-kind")" = nsis
check "the Start menu shortcut is there" test -f "$user_shortcut"
check "the shortcut points to pellora-sync.exe" grep -q -a 'pellora-sync.exe' "$user_shortcut"
check "Apps & features lists it with its version" test "$(registry_value "$user_key" DisplayVersion)" = "$version_n"
for name in DisplayName Publisher DisplayIcon UninstallString EstimatedSize InstallLocation; do
  check "the uninstall entry has $name" test -n "$(registry_value "$user_key" "$name")"
done
for file in pellora-sync-serve.exe pellora-sync.exe WebView2Loader.dll uninstall.exe; do
  check "the installed $file is signed" verified "$user_dir/$file"
done
tool_runs() { wine "$(winpath "$user_dir/pellora-sync-serve.exe")" --version </dev/null | tr -d '\r' | grep -q '^pellora-sync-serve '; }
check "the installed headless tool runs" tool_runs

# The user's data, as the application leaves it.
mkdir -p "$local_app_data/PelloraSync/logs" "$app_data/app.pellora.sync"
echo "a log line" >"$local_app_data/PelloraSync/logs/pellora-sync.log"
echo "{}" >"$app_data/app.pellora.sync/.window-state.json"

section "per-user update $version_n -> $version_next through the updater"
export PELLORA_STAND_IN_RECORD
PELLORA_STAND_IN_RECORD=$(winpath "$work")\\launches.txt
launches=$work/launches.txt
certificates=$work/certificates
sh updater/tests/make_test_certificates.sh "$certificates"
driver() { # INSTALLED_EXE VERSION RELEASE_DIR ARGUMENT...
  local exe=$1 version=$2 release_dir=$3
  shift 3
  local status=0
  wine "$(winpath "$bin/pellora-update-driver.exe")" "$(winpath "$certificates")" "$port" "$(winpath "$release_dir")" \
    "$(winpath "$exe")" "$version" "$(base64 -w0 "$signing/release.pub")" "$@" </dev/null 2>&1 | tr -d '\r' || status=$?
  echo "driver exit status $status"
}
driver "$user_dir/pellora-sync.exe" "$version_n" "$dist_next" --from-update "two words" >"$work/update-nsis.log"
cat "$work/update-nsis.log"
check "the per-user copy asks for the -nsis release" grep -q "offer: $version_next from https://127.0.0.1:$port/pellora-sync-$version_next-windows-x86_64-setup.exe" "$work/update-nsis.log"
check "the updater started the installer and ended" grep -q '^driver exit status 0$' "$work/update-nsis.log"
updated() { [ "$(registry_value "$user_key" DisplayVersion)" = "$version_next" ] && [ -s "$launches" ]; }
check "the installer replaced it in place and started the application again" wait_for 60 updated
check "version $version_next's files are in place" grep -q "installer test build $version_next" "$user_dir/THIRD-PARTY-NOTICES.txt"
check "the application got its arguments back" grep -q -F -- '--from-update "two words"' "$launches"
check "the install kind is still nsis" test "$(cat "$user_dir/install-kind")" = nsis

section "per-user uninstall"
wine "$(winpath "$user_dir/uninstall.exe")" /S </dev/null || fail "uninstall.exe /S ended with status $?"
removed() { [ ! -e "$user_dir" ] && [ ! -e "$user_shortcut" ]; }
check "the uninstaller removes the program and its shortcut" wait_for 30 removed
check "the uninstall entry is gone" test -z "$(registry_value "$user_key" DisplayName)"
check "the user's data stays" test -f "$local_app_data/PelloraSync/logs/pellora-sync.log" -a -f "$app_data/app.pellora.sync/.window-state.json"

section "per-user uninstall with the box for the user's data ticked"
mkdir -p "$local_app_data/app.pellora.sync/EBWebView"
wine "$(winpath "$setup_n")" /S </dev/null || fail "setup.exe /S ended with status $?"
wine "$(winpath "$user_dir/uninstall.exe")" /S /REMOVEUSERDATA </dev/null || fail "uninstall.exe ended with status $?"
check "the uninstaller removes the program" wait_for 30 removed
data_removed() { [ ! -e "$local_app_data/PelloraSync" ] && [ ! -e "$app_data/app.pellora.sync" ] && [ ! -e "$local_app_data/app.pellora.sync" ]; }
check "and the log folder, the window state and the web view's data" wait_for 10 data_removed
mkdir -p "$local_app_data/PelloraSync/logs"
echo "a log line" >"$local_app_data/PelloraSync/logs/pellora-sync.log"

# --- per machine -----------------------------------------------------------------
section "per-machine package"
machine_dir="$program_files/Pellora Sync"
product_code() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }
machine_key() { echo "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$(product_code "$1")"; }
machine_shortcut_present() { # Wine puts the all-users Start menu's shortcuts into the user's
  [ -f "$user_shortcut" ] || [ -f "$(windows_folder ProgramData)/Microsoft/Windows/Start Menu/Programs/Pellora Sync.lnk" ]
}
wine msiexec /i "$(winpath "$msi_n")" /qn </dev/null || fail "msiexec /i ended with status $?"
check "msiexec /i /qn installs the files into Program Files" test "$(listing "$machine_dir")" = \
  "THIRD-PARTY-NOTICES.txt WebView2Loader.dll pellora-sync-serve.exe pellora-sync.exe "
check "the Start menu shortcut is there" machine_shortcut_present
check "Apps & features lists it with its version" test "$(registry_value "$(machine_key "$msi_n")" DisplayVersion)" = "$version_n"
check "the installed files are signed" verified "$machine_dir/pellora-sync-serve.exe"
machine_tool_runs() { wine "$(winpath "$machine_dir/pellora-sync-serve.exe")" --version </dev/null | tr -d '\r' | grep -q '^pellora-sync-serve '; }
check "the installed headless tool runs" machine_tool_runs

section "a per-user installer is refused for the per-machine copy"
mkdir -p "$work/only-setup"
cp "$dist_next"/*-setup.exe* "$work/only-setup/"
python3 - "$dist_next/update.json" "$work/only-setup/update.json" <<'EOF'
import json, sys
manifest = json.load(open(sys.argv[1]))
manifest["platforms"] = {"windows-x86_64": manifest["platforms"]["windows-x86_64"]}
json.dump(manifest, open(sys.argv[2], "w"))
EOF
driver "$machine_dir/pellora-sync.exe" "$version_n" "$work/only-setup" >"$work/update-refused.log"
check "Windows Installer's product state says msi" grep -q '^install kind: msi' "$work/update-refused.log"
check "the updater goes on" grep -q '^driver exit status 1$' "$work/update-refused.log"
check "the update is refused with the reason" grep -q 'not installed: The update was not installed: this copy of Pellora Sync is installed for all users' "$work/update-refused.log"
check "nothing was installed for the user" test ! -e "$user_dir"

section "per-machine update $version_n -> $version_next through the updater"
: >"$launches"
driver "$machine_dir/pellora-sync.exe" "$version_n" "$dist_next" --from-update >"$work/update-msi.log"
cat "$work/update-msi.log"
check "the per-machine copy asks for the -msi release" grep -q "offer: $version_next from https://127.0.0.1:$port/pellora-sync-$version_next-windows-x86_64.msi" "$work/update-msi.log"
check "msiexec succeeded and the updater ended" grep -q '^driver exit status 0$' "$work/update-msi.log"
check "the new version is registered" test "$(registry_value "$(machine_key "$dist_next"/*.msi)" DisplayVersion)" = "$version_next"
check "the old version is gone (upgraded in place)" test -z "$(registry_value "$(machine_key "$msi_n")" DisplayName)"
check "version $version_next's files are in place" grep -q "installer test build $version_next" "$machine_dir/THIRD-PARTY-NOTICES.txt"
check "the application was started again with its arguments" wait_for 20 grep -q -F -- '--from-update' "$launches"

section "per-machine uninstall"
wine msiexec /x "$(product_code "$dist_next"/*.msi)" /qn </dev/null || fail "msiexec /x ended with status $?"
check "msiexec /x removes the program" test ! -e "$machine_dir/pellora-sync.exe"
check "and its shortcut" bash -c "! { [ -f '$user_shortcut' ] || [ -f '$(windows_folder ProgramData)/Microsoft/Windows/Start Menu/Programs/Pellora Sync.lnk' ]; }"
check "the user's data stays" test -f "$local_app_data/PelloraSync/logs/pellora-sync.log"

ended=$(date +%s)
echo "== installers: $((prefix_made - started)) s for the Wine prefix, $((made - prefix_made)) s to make and sign the" \
  "releases, $((ended - made)) s of checks"
if [ "$failures" -gt 0 ]; then
  echo "== installers: $failures check(s) FAILED" >&2
  exit 1
fi
# The prefix is most of the 700 MB here; what a failure would need stays.
wineserver -k || true
wineserver -w || true
wineserver_started=false
rm -rf "$WINEPREFIX"
echo "== installers: all checks passed"
