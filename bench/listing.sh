#!/usr/bin/env bash
# Lists a generated 100,000-file library with pellora-sync-serve and with GNU find
# on the same tree, and prints the median wall times and their ratio.
# Usage: bench/listing.sh [RUNS]   (after a build: build/bin/pellora-sync-serve)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
tool=build/bin/pellora-sync-serve
[ -x "$tool" ] || { echo "build first: cmake --build build" >&2; exit 1; }
tree=bench/out/library

if [ ! -f "$tree/.complete" ]; then
  echo "generating $tree: 1,000 artists x 5 albums x (18 tracks, a cover, lyrics)"
  rm -rf "$tree"
  for artist in $(seq -w 0 999); do
    for album in 1 2 3 4 5; do
      folder="$tree/Artist $artist/Album $album"
      mkdir -p "$folder"
      (cd "$folder" && for track in $(seq -w 1 18); do printf 'audio' > "$track Track.flac"; done \
        && printf 'jpeg' > cover.jpg && printf '[00:00]' > lyrics.lrc)
    done
  done
  touch "$tree/.complete"
fi

now() { date +%s%N; }
# The median wall time in milliseconds of RUNS runs of the command.
median_ms() {
  local times=() start
  for _ in $(seq "$runs"); do
    start=$(now)
    "$@" >/dev/null
    times+=($(( ($(now) - start) / 1000000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

"$tool" --list "$tree" >/dev/null  # warm the file system cache for both
files=$("$tool" --list "$tree" | grep -o '"path"' | wc -l)
ours=$(median_ms "$tool" --list "$tree")
theirs=$(median_ms find -L "$tree" -type f -printf '%s %T@ %P\n')
echo "files listed:                 $files"
echo "pellora-sync-serve --list:    ${ours} ms (median of $runs)"
echo "find -L -type f -printf:      ${theirs} ms (median of $runs)"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio (ours / find):          %.2f (target at most 1.00)\n", a / b }'
