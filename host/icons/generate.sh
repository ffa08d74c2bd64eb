#!/usr/bin/env bash
# Renders icon.svg (the one drawing of the icon) into every size and format the
# application ships. Run after changing icon.svg; the results are committed.
set -euo pipefail
cd "$(dirname "$0")"
render() { convert -background none -density 384 icon.svg -resize "$1x$1" "PNG32:$2"; }
render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 24 32 48 64 256; do render "$size" "$work/$size.png"; done
convert "$work"/16.png "$work"/24.png "$work"/32.png "$work"/48.png "$work"/64.png "$work"/256.png icon.ico
render 512 "$work/512.png"
render 1024 "$work/1024.png"
# icns: a header, then one entry per size holding a PNG (ic07 128, ic08 256, ic09 512, ic10 1024).
python3 - "$work" <<'PY'
import struct, sys, pathlib
work = pathlib.Path(sys.argv[1])
entries = b""
for kind, png in ((b"ic07", "../128x128.png"), (b"ic08", "../128x128@2x.png"), (b"ic09", "512.png"), (b"ic10", "1024.png")):
    data = (work / png).read_bytes() if not png.startswith("..") else pathlib.Path(png[3:]).read_bytes()
    entries += kind + struct.pack(">I", len(data) + 8) + data
pathlib.Path("icon.icns").write_bytes(b"icns" + struct.pack(">I", len(entries) + 8) + entries)
PY
