#!/usr/bin/env bash
# Lists a generated 100,000-file library with pellora-sync-serve and with GNU find
# on the same tree (find -L -type f -printf '%P %s %T@\n': it stats every file,
# as the listing does), alternating the two, and prints the median wall and CPU
# (user + system) seconds with their ratios.
# Usage: bench/listing.sh [RUNS]   (default 7; after a build: build/bin/pellora-sync-serve,
#   or PELLORA_SERVE=path/to/pellora-sync-serve for another binary)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
tool=${PELLORA_SERVE:-build/bin/pellora-sync-serve}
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

# "wall_ms cpu_ms" of one run. CPU: the user and system time of the subshell's
# children (the command alone: the clock is read without forking), written by
# `times` to a file, since in a pipe it would run in a fresh process and see none.
measure() {
  (
    start=$EPOCHREALTIME
    "$@" >/dev/null
    end=$EPOCHREALTIME
    times >"$out_times"
    awk -v a="$start" -v b="$end" 'END { split($1, u, /[ms]/); split($2, s, /[ms]/);
      printf "%.0f %.0f\n", (b - a) * 1000, (u[1] * 60 + u[2] + s[1] * 60 + s[2]) * 1000 }' "$out_times"
  )
}
out_times=$(mktemp)
trap 'rm -f "$out_times"' EXIT
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

"$tool" --list "$tree" >/dev/null  # warm the file system cache for both
files=$("$tool" --list "$tree" | grep -o '"path"' | wc -l)
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
ours_wall=() ours_cpu=() find_wall=() find_cpu=()
for _ in $(seq "$runs"); do
  read -r wall cpu < <(measure "$tool" --list "$tree")
  ours_wall+=("$wall"); ours_cpu+=("$cpu")
  read -r wall cpu < <(measure find -L "$tree" -type f -printf '%P %s %T@\n')
  find_wall+=("$wall"); find_cpu+=("$cpu")
done
ow=$(printf '%s\n' "${ours_wall[@]}" | median); oc=$(printf '%s\n' "${ours_cpu[@]}" | median)
fw=$(printf '%s\n' "${find_wall[@]}" | median); fc=$(printf '%s\n' "${find_cpu[@]}" | median)
echo "files listed: $files"
printf '%-34s %9s %9s\n' "median of $runs runs" "wall ms" "CPU ms"
printf '%-34s %9s %9s   runs: wall %s, CPU %s\n' "pellora-sync-serve --list" "$ow" "$oc" "${ours_wall[*]}" "${ours_cpu[*]}"
printf '%-34s %9s %9s   runs: wall %s, CPU %s\n' "find -L -type f -printf '%P %s %T@'" "$fw" "$fc" "${find_wall[*]}" "${find_cpu[*]}"
echo "ratio (ours / find): wall $(ratio "$ow" "$fw") (target <= 0.6), CPU $(ratio "$oc" "$fc") (target <= 1.0)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
