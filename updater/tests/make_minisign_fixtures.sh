#!/bin/sh
# Keys and signatures made by the minisign tool, for test programs that cannot run
# it themselves (the Windows tests under Wine): the keys "release" and "other" and
# their signatures of the data minisign_test.cpp signs, prehashed and legacy.
#
#   make_minisign_fixtures.sh OUTPUT_DIR [MINISIGN_PROGRAM]
set -eu
out=$1
minisign=${2:-minisign}
rm -rf "$out"
mkdir -p "$out"
# minisign_test.cpp's data: "\x7f" "ELF new build " and 5000 times "x".
{ printf '\177ELF new build '; head -c 5000 /dev/zero | tr '\0' x; } >"$out/signed-data"
for name in release other; do
  "$minisign" -G -W -f -p "$out/$name.pub" -s "$out/$name.key" >/dev/null
  "$minisign" -S -s "$out/$name.key" -m "$out/signed-data" -x "$out/$name.minisig" -t 'release 3.12.0' </dev/null >/dev/null
  "$minisign" -S -l -s "$out/$name.key" -m "$out/signed-data" -x "$out/$name.legacy.minisig" -t 'release 3.12.0' \
    </dev/null >/dev/null
done
touch "$out/stamp"
