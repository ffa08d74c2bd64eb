#!/usr/bin/env bash
# The sharing service under abuse, on loopback only. Hostile clients (1,000 idle
# connections, 50 clients that stop reading mid-download, 20 HTTP/2 connections
# with zero windows and 100 streams each, 200 parallel /files, a rapid reset
# flood, 1,000 HTTP/2 connections that never read their PING answers, 32
# addresses x 16 connections with one zero-window download each that reconnect
# at once when closed, 4 connections
# pinning /files answers behind zero windows, 4 connections provoking the
# server's own resets, 20 addresses asking /files and reading nothing (more
# than the network threads), 32 addresses x 16 HTTP/2 downloads whose window
# grows by one byte every 2 s; see abuse_clients.py) run for LOAD_SECONDS, each kind from its own
# 127.x source address, while a well-behaved client on 127.0.0.9 lists the
# library and downloads a 4 KiB and a 100 MiB file, checked byte for byte. Prints
# the well-behaved client's times before, during and after the load as ratios to
# its idle times, and the server's open files and RSS. The server is started
# with the common soft limit of 1,024 open files, which it raises itself.
# Not part of CI.
# usage: bench/abuse.sh [LOAD_SECONDS] [LIBRARY_FILES]   (defaults 60, 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
load_seconds=${1:-60}
library_files=${2:-100000}
port=18091
good=127.0.0.9

for pkg in curl python3; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || {
    echo "needs the Debian package $pkg (scripts/setup.sh installs it)" >&2
    exit 1
  }
done
[ -x build/bin/pellora-sync-serve ] || {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLORA_BUILD_HOST=OFF >/dev/null
  nice cmake --build build --target pellora-sync-serve >/dev/null
}

out=$PWD/bench/out/abuse
library=$out/library-$library_files
mkdir -p "$out"
if [ ! -f "$library/.complete" ]; then
  python3 - "$library" "$library_files" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
per_folder = 1000
for i in range(count):
    folder = os.path.join(root, f"Artist{i // per_folder:03d}", f"Album{i % per_folder // 100:02d}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"track{i:06d}.mp3"), "wb") as f:
        f.write(b"x")
PY
  head -c 4096 /dev/urandom > "$library/small.mp3"
  head -c 100M /dev/urandom > "$library/big.flac"
  touch "$library/.complete"
fi
expected_files=$((library_files + 2))

(ulimit -Sn 1024; exec build/bin/pellora-sync-serve --bind 127.0.0.1:$port "$library") >"$out/serve.log" 2>&1 &
server=$!
hostile=
cleanup() {
  [ -n "$hostile" ] && kill "$hostile" 2>/dev/null || true
  kill "$server" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do grep -q listening "$out/serve.log" && break; sleep 0.1; done
limit=$(awk '/Max open files/ { print $4 }' "/proc/$server/limits")

open_files() { ls "/proc/$server/fd" | wc -l; }
rss_mib() { awk '/VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$server/status"; }

# Samples open files and RSS every 0.2 s into the file named by $samples.
sample() {
  while kill -0 "$server" 2>/dev/null; do
    echo "$(open_files) $(rss_mib)" >> "$samples"
    sleep 0.2
  done
}

url=http://127.0.0.1:$port
# One round of the well-behaved client; appends "files small big" seconds to $1.
measure() {
  local files small big
  files=$(curl -s --interface $good --max-time 120 -o "$out/files.json" -w '%{time_total}' "$url/files")
  python3 -c "import json,sys; n=len(json.load(open(sys.argv[1]))); sys.exit(n != int(sys.argv[2]))" \
    "$out/files.json" "$expected_files" || { echo "listing incomplete" >&2; exit 1; }
  small=$(curl -s --interface $good --max-time 60 -o "$out/small" -w '%{time_total}' "$url/file-by-path?path=small.mp3")
  cmp -s "$out/small" "$library/small.mp3" || { echo "small download differs" >&2; exit 1; }
  big=$(curl -s --interface $good --max-time 120 -o "$out/big" -w '%{time_total}' "$url/file-by-path?path=big.flac")
  cmp -s "$out/big" "$library/big.flac" || { echo "big download differs" >&2; exit 1; }
  echo "$files $small $big" >> "$1"
}
# Worst (max) of each column of a figures file.
worst() { awk '{ for (i = 1; i <= NF; i++) if ($i > m[i]) m[i] = $i } END { for (i = 1; i <= NF; i++) printf "%s ", m[i]; print "" }' "$1"; }

rm -f "$out"/phase-*.txt "$out"/samples-*.txt
load_before=$(uptime | sed 's/.*load average: //')
samples=$out/samples-before.txt; sample & sampler=$!
for _ in 1 2 3; do measure "$out/phase-before.txt"; done
kill $sampler

samples=$out/samples-during.txt; sample & sampler=$!
(ulimit -n 8192; exec python3 bench/abuse_clients.py 127.0.0.1 $port "$load_seconds" small.mp3 big.flac) \
  > "$out/hostile.log" 2>&1 &
hostile=$!
sleep $((load_seconds / 6 + 2))  # let every kind of hostile client settle in
while kill -0 "$hostile" 2>/dev/null; do measure "$out/phase-during.txt"; done
wait "$hostile" || true
hostile=
kill $sampler

samples=$out/samples-after.txt; sample & sampler=$!
before_files=$(awk '{ print $1 }' "$out/samples-before.txt" | sort -n | tail -1)
settle_start=$SECONDS
for _ in $(seq 150); do [ "$(open_files)" -le "$before_files" ] && break; sleep 0.2; done
settled=$((SECONDS - settle_start))
for _ in 1 2 3; do measure "$out/phase-after.txt"; done
kill $sampler

read -r idle_files idle_small idle_big < <(worst "$out/phase-before.txt")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "library: $expected_files files; server open-files limit after its start: $limit (started with soft limit 1024)"
echo "machine load at the start: $load_before; at the end: $(uptime | sed 's/.*load average: //')"
grep '^hostile:' "$out/hostile.log" || cat "$out/hostile.log"
printf '%-7s %6s %24s %24s %24s %12s %10s\n' phase rounds "/files s (x idle)" "4 KiB s (x idle)" "100 MiB s (x idle)" "open files" "RSS MiB"
for phase in before during after; do
  read -r files small big < <(worst "$out/phase-$phase.txt")
  rounds=$(wc -l < "$out/phase-$phase.txt")
  read -r fds rss < <(worst "$out/samples-$phase.txt")
  last=$(tail -1 "$out/samples-$phase.txt")
  printf '%-7s %6s %15s (%5s) %15s (%5s) %15s (%5s) %5s max %4s now %4s max %s now\n' "$phase" "$rounds" \
    "$files" "$(ratio "$files" "$idle_files")" "$small" "$(ratio "$small" "$idle_small")" \
    "$big" "$(ratio "$big" "$idle_big")" "$fds" "${last% *}" "$rss" "${last#* }"
done
read -r files small _ < <(worst "$out/phase-during.txt")
read -r fds rss < <(worst "$out/samples-during.txt")
echo "open files back to the idle figure within ${settled} s of the load's end"
echo "targets: 4 KiB under load $small s (< 1 s); /files under load $(ratio "$files" "$idle_files")x idle (<= 3x);" \
  "RSS max $rss MiB (< 256); open files max $fds (< $limit)"

# Link fan, a group of its own: 24 folders, each holding two links to the next.
# A walk that follows every link would list the last folder under 2^24 paths and
# never end. Four clients on 127.0.0.20 ask for /files back to back for
# LOAD_SECONDS / 3 while the well-behaved client lists the fan and downloads the
# 4 KiB file; prints its worst times and the server's RSS.
fan=$out/link-fan
rm -rf "$fan"
mkdir -p "$fan"
for level in $(seq 0 24); do mkdir -p "$fan/L$(printf %02d "$level")"; done
for level in $(seq 0 23); do
  next=L$(printf %02d $((level + 1)))
  ln -s "../$next" "$fan/L$(printf %02d "$level")/a"
  ln -s "../$next" "$fan/L$(printf %02d "$level")/b"
done
cp "$library/small.mp3" "$fan/L24/small.mp3"
fan_port=$((port + 1))
(ulimit -Sn 1024; exec build/bin/pellora-sync-serve --bind 127.0.0.1:$fan_port "$fan") >"$out/serve-fan.log" 2>&1 &
fan_server=$!
trap 'kill "$fan_server" 2>/dev/null || true; cleanup' EXIT
for _ in $(seq 100); do grep -q listening "$out/serve-fan.log" && break; sleep 0.1; done
fan_url=http://127.0.0.1:$fan_port
fan_end=$((SECONDS + load_seconds / 3))
fan_clients=()
for _ in 1 2 3 4; do
  (while [ $SECONDS -lt $fan_end ]; do
     curl -s --interface 127.0.0.20 --max-time 30 -o /dev/null "$fan_url/files" || true
   done) &
  fan_clients+=($!)
done
fan_worst_files=0 fan_worst_small=0 fan_rss=0 fan_rounds=0
while [ $SECONDS -lt $fan_end ]; do
  t=$(curl -s --interface $good --max-time 30 -o "$out/fan.json" -w '%{time_total}' "$fan_url/files")
  listed=$(python3 -c "import json,sys; print(len(json.load(open(sys.argv[1]))))" "$out/fan.json")
  s=$(curl -s --interface $good --max-time 30 -o "$out/fan-small" -w '%{time_total}' \
    "$fan_url/file-by-path?path=L24/small.mp3")
  cmp -s "$out/fan-small" "$library/small.mp3" || { echo "link fan: small download differs" >&2; exit 1; }
  fan_worst_files=$(awk -v a="$t" -v b="$fan_worst_files" 'BEGIN { print (a > b ? a : b) }')
  fan_worst_small=$(awk -v a="$s" -v b="$fan_worst_small" 'BEGIN { print (a > b ? a : b) }')
  rss=$(awk '/VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$fan_server/status")
  [ "$rss" -gt "$fan_rss" ] && fan_rss=$rss
  fan_rounds=$((fan_rounds + 1))
done
wait "${fan_clients[@]}"
echo "link fan (24 folders x 2 links, 4 clients looping /files): $fan_rounds rounds, $listed files listed;" \
  "/files worst $fan_worst_files s, 4 KiB worst $fan_worst_small s (< 1 s), RSS max $fan_rss MiB (< 256)"
