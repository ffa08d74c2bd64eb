#!/usr/bin/env bash
# Makes both Windows installers from the files of files.txt in BIN_DIR:
#   OUT_DIR/pellora-sync-VERSION-windows-x86_64-setup.exe   per user (NSIS)
#   OUT_DIR/pellora-sync-VERSION-windows-x86_64.msi         per machine (wixl)
#
#   make-installers.sh BIN_DIR VERSION OUT_DIR
#
# Every file of files.txt must be there: an installer without the application is
# never made. With SIGN_COMMAND set (a command that signs the Windows executables
# given to it in place), the files go in signed, the NSIS uninstaller is signed as
# it is made, and both installers are signed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../../.." && pwd)
if [ $# -ne 3 ]; then
  echo "usage: $0 BIN_DIR VERSION OUT_DIR" >&2
  exit 2
fi
bin=$(realpath -e "$1") version=$2 out=$(realpath -m "$3")
fail() {
  echo "make-installers: $*" >&2
  exit 1
}
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "VERSION must be MAJOR.MINOR.PATCH, not '$version'"
command -v makensis >/dev/null || fail "makensis is not installed (Debian package nsis)"
command -v wixl >/dev/null || fail "wixl is not installed (Debian package wixl)"

mapfile -t files < <(grep -v -e '^#' -e '^$' "$here/files.txt")
missing=()
for name in "${files[@]}"; do [ -f "$bin/$name" ] || missing+=("$name"); done
[ ${#missing[@]} -eq 0 ] || fail "not in $bin: ${missing[*]} (no installer is made without the application)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/files"
for name in "${files[@]}"; do cp "$bin/$name" "$work/files/$name"; done
signing=()
if [ -n "${SIGN_COMMAND:-}" ]; then
  for name in "${files[@]}"; do
    case $name in *.exe | *.dll) $SIGN_COMMAND "$work/files/$name" ;; esac
  done
  signing=(-DSIGN_COMMAND="$SIGN_COMMAND")
fi

# The file list in each installer's own language. Component GUIDs stay the same
# from one version to the next (derived from the file name), as Windows Installer
# requires for an upgrade in place.
python3 - "$work" "${files[@]}" <<'EOF'
import re, sys, uuid
work, names = sys.argv[1], sys.argv[2:]
namespace = uuid.UUID("3A9116E8-5C8E-4319-9995-9A5FE7187788")
with open(f"{work}/files.nsh", "w") as nsh:
    nsh.write("!macro InstallFiles\n")
    for name in names:
        nsh.write(f'  File "/oname={name}" "{work}/files/{name}"\n')
    nsh.write("!macroend\n!macro RemoveFiles\n")
    for name in names:
        nsh.write(f'  Delete "$INSTDIR\\{name}"\n')
    nsh.write("!macroend\n")
with open(f"{work}/files.wxs", "w") as wxs:
    wxs.write('<?xml version="1.0" encoding="utf-8"?>\n<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">\n')
    wxs.write('  <Fragment>\n    <DirectoryRef Id="INSTALLDIR">\n')
    ids = []
    for name in names:
        file_id = re.sub(r"[^A-Za-z0-9_.]", "_", name)
        guid = str(uuid.uuid5(namespace, name)).upper()
        ids.append(file_id)
        wxs.write(f'      <Component Id="c_{file_id}" Guid="{guid}" Win64="yes">\n')
        wxs.write(f'        <File Id="{file_id}" Name="{name}" Source="files/{name}" KeyPath="yes"/>\n')
        wxs.write('      </Component>\n')
    wxs.write('    </DirectoryRef>\n    <ComponentGroup Id="ApplicationFiles">\n')
    for file_id in ids:
        wxs.write(f'      <ComponentRef Id="c_{file_id}"/>\n')
    wxs.write('    </ComponentGroup>\n  </Fragment>\n</Wix>\n')
EOF

setup=$out/pellora-sync-$version-windows-x86_64-setup.exe
msi=$out/pellora-sync-$version-windows-x86_64.msi
rm -f "$setup" "$msi"
makensis -V2 -NOCD -DVERSION="$version" -DOUTFILE="$setup" -DFILES="$work/files.nsh" \
  -DICON="$repo/host/icons/icon.ico" "${signing[@]}" "$here/pellora-sync.nsi" >"$work/makensis.log" ||
  { cat "$work/makensis.log" >&2; fail "makensis failed"; }
# wixl takes the sources' file names relative to the folder it runs in.
cp "$repo/host/icons/icon.ico" "$work/icon.ico"
(cd "$work" && wixl -a x64 -D Version="$version" -D Icon=icon.ico -o "$msi" "$here/pellora-sync.wxs" files.wxs) ||
  fail "wixl failed"
secure=$(msiinfo export "$msi" Property | sed -n 's/^SecureCustomProperties\t//p' | tr -d '\r')
msibuild "$msi" -q "UPDATE \`Property\` SET \`Value\` = '${secure:+$secure;}AUTOLAUNCHAPP;LAUNCHAPPARGS' WHERE \`Property\` = 'SecureCustomProperties'" ||
  fail "msibuild failed"
if [ -n "${SIGN_COMMAND:-}" ]; then
  $SIGN_COMMAND "$setup"
  $SIGN_COMMAND "$msi"
fi
echo "$setup"
echo "$msi"
