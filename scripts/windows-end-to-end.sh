#!/usr/bin/env bash
# pellora-sync-serve.exe under Wine, checked from Linux with curl on 127.0.0.1:
# the listing mode, then GET /files, a /file-by-path download (byte for byte) and a
# /file byte range, over a library below a folder named "Música"; then what both
# download routes refuse over HTTP/1.1 and HTTP/2 (dot folders, names Windows
# reads as devices or streams), and names Linux allows but Windows cannot query.
#
#   scripts/windows-end-to-end.sh build-windows/bin/pellora-sync-serve.exe
#
# Uses WINEPREFIX from the environment (scripts/build-windows.sh sets it).
set -euo pipefail
exe=$1
export WINEDEBUG=-all LC_ALL=C.UTF-8
work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "windows end to end: $*" >&2; exit 1; }

library=$work/Música
track="Álbum/01 canción.mp3"
mkdir -p "$library/Álbum"
head -c 300000 /dev/urandom >"$library/$track"  # more than one read chunk
head -c 1000 /dev/urandom >"$library/Álbum/cover.jpg"
echo hidden >"$library/Álbum/.notes.lrc"
mkdir -p "$library/.ssh" "$library/Album." "$library/Live "
echo secret >"$library/.ssh/id_ed25519"
for name in Aux.mp3 nul.flac COM3.mp3 "a.jpg:x.mp3" "Album./x.mp3" "Live /x.mp3"; do echo x >"$library/$name"; done
# Listed by Windows under this name, but no query by it reaches the file.
echo x >"$library/say \"hi\".mp3"
windows_library=$(winepath -w "$library")
quote() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=sys.argv[2]))' "$1" "$2"; }

listing=$(wine "$exe" --list "$windows_library" 2>"$work/list-errors" | tr -d '\r')  # text-mode stdout ends lines with CR LF
grep -q 'say \\"hi\\"\.mp3.*leaving it out' "$work/list-errors" || fail "--list said nothing of the unreachable name: $(cat "$work/list-errors")"
expected='[{"path":"Álbum/01 canción.mp3","size":300000,'
[[ $listing == "$expected"* ]] || fail "--list printed: $listing"
[[ $listing == *'"path":"Álbum/cover.jpg","size":1000,'* ]] || fail "--list printed: $listing"
[[ $listing != *notes* ]] || fail "--list listed a hidden file: $listing"
for name in Aux nul COM3 'a.jpg' 'Album.' 'Live ' 'say'; do
  [[ $listing != *"\"$name"* ]] || fail "--list listed $name: $listing"
done

wine "$exe" --bind 127.0.0.1:0 "$windows_library" >"$work/out" 2>"$work/err" &
server=$!
address=
for _ in $(seq 1 300); do  # 30 s at most
  address=$(sed -n 's/^listening on \(127\.0\.0\.1:[0-9]*\)\r\{0,1\}$/\1/p' "$work/out")
  [ -n "$address" ] && break
  kill -0 "$server" 2>/dev/null || fail "the server ended: $(cat "$work/err")"
  sleep 0.1
done
[ -n "$address" ] || fail "no 'listening on' line: $(cat "$work/out" "$work/err")"

files=$(curl -sf --max-time 20 "http://$address/files")
[ "$files" = "$listing" ] || fail "/files answered $files"

curl -sf --max-time 20 -o "$work/download" "http://$address/file-by-path?path=$(quote "$track" '')"
cmp "$library/$track" "$work/download" || fail "/file-by-path bytes differ"

status=$(curl -s --max-time 20 -o "$work/range" -w '%{http_code} %header{content-range}' -r 1000-1999 \
  "http://$address/file/$(quote "$track" '/')")
[ "$status" = "206 bytes 1000-1999/300000" ] || fail "/file range answered: $status"
cmp "$work/range" <(tail -c +1001 "$library/$track" | head -c 1000) || fail "/file range bytes differ"

missing=$(curl -s --max-time 20 -o /dev/null -w '%{http_code}' "http://$address/file-by-path?path=C:%2FWindows%2Fwin.ini")
[ "$missing" = 404 ] || fail "a drive-letter path answered $missing"

for protocol in --http1.1 --http2-prior-knowledge; do
  for target in file/.ssh/id_ed25519 'file-by-path?path=.ssh%2Fid_ed25519' file/COM3 file/COM3.mp3 'file-by-path?path=COM3.mp3' \
      file/Aux.mp3 file/nul.flac 'file/a.jpg%3Ax.mp3' 'file-by-path?path=a.jpg%3Ax.mp3' 'file/Album./x.mp3' \
      'file-by-path?path=Album.%2Fx.mp3' 'file/Live%20/x.mp3'; do
    refused=$(curl -s --max-time 20 "$protocol" -o /dev/null -w '%{http_code}' "http://$address/$target")
    [ "$refused" = 404 ] || fail "/$target answered $refused over $protocol"
  done
done

echo "windows end to end: --list, /files, /file-by-path (300000 bytes), /file range, a drive-letter 404 and 24 refusals ok"
