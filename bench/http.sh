#!/usr/bin/env bash
# Compares the sharing service with nginx (sendfile on) serving the same files on
# loopback, over HTTP/1.1 and over cleartext HTTP/2 (nginx's own, on a second
# port). Every load runs against ours and then nginx, run after run, so a change
# in the machine's load falls on both alike; the table gives the median of the
# runs and the ratio of the medians, and each run's figures are printed as well.
# Installs what it needs (nginx, wrk, h2load, curl) with apt; needs root or sudo
# for that once. Talks only to 127.0.0.0/8.
# usage: bench/http.sh [SECONDS_PER_LOAD] [RUNS]   (defaults 10 and 3)
#   PELLORA_SERVE=path/to/pellora-sync-serve measures that binary instead of
#   building this checkout (for a before/after comparison).
#   PELLORA_BENCH_PORT=P uses ports P, P+1 and P+2 (default 18081), so two
#   checkouts can measure at once.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
runs=${2:-3}

missing=()
for pkg in nginx wrk nghttp2-client curl gcc; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

serve=${PELLORA_SERVE:-}
if [ -z "$serve" ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  nice cmake --build build --target pellora-sync-serve >/dev/null
  serve=build/bin/pellora-sync-serve
fi

out=$PWD/bench/out
files=$out/files
mkdir -p "$files/Small" "$out/tmp"
for i in $(seq -w 1 200); do
  [ -f "$files/Small/track$i.mp3" ] || head -c 4096 /dev/urandom > "$files/Small/track$i.mp3"
done
[ -f "$files/big.flac" ] || head -c 1G /dev/zero > "$files/big.flac"
# wrk cannot choose its source address: this preload binds its connections.
gcc -O2 -shared -fPIC -o "$out/bind_source.so" bench/bind_source.c -ldl

ours_port=${PELLORA_BENCH_PORT:-18081}
nginx_port=$((ours_port + 1))
nginx_h2_port=$((ours_port + 2))
# As many nginx workers as our server has network threads (one per usable CPU,
# at most 8), so the comparison is worker for worker, pinned or not.
workers=$(nproc)
[ "$workers" -gt 8 ] && workers=8
cat > "$out/nginx.conf" <<CONF
worker_processes $workers;
pid $out/nginx.pid;
error_log $out/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path $out/tmp;
  proxy_temp_path $out/tmp;
  fastcgi_temp_path $out/tmp;
  uwsgi_temp_path $out/tmp;
  scgi_temp_path $out/tmp;
  server {
    listen 127.0.0.1:$nginx_port;
    listen 127.0.0.1:$nginx_h2_port http2;
    http2_max_concurrent_streams 128;
    root $files;
  }
}
CONF

ours_pid=
start_ours() {
  "$serve" --bind 127.0.0.1:$ours_port "$files" >"$out/serve.log" 2>&1 &
  ours_pid=$!
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$ours_port/files" && return; sleep 0.1; done
  echo "the server did not start: $(cat "$out/serve.log")" >&2
  exit 1
}
start_ours
nginx -c "$out/nginx.conf"
cleanup() {
  [ -n "$ours_pid" ] && kill "$ours_pid" 2>/dev/null || true
  [ -f "$out/nginx.pid" ] && kill "$(cat "$out/nginx.pid")" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && break; sleep 0.1; done


# wrk cycles through the 200 small files.
cat > "$out/cycle.lua" <<'LUA'
local i = 0
request = function()
  i = i % 200 + 1
  return wrk.format("GET", string.format("%s%03d.mp3", os.getenv("PREFIX"), i))
end
LUA
# wrk's latency figure in microseconds.
to_us() { awk -v v="$1" 'BEGIN { n = v + 0; u = v; sub(/^[0-9.]+/, "", u);
  f = (u == "ms") ? 1000 : (u == "s") ? 1000000 : (u == "m") ? 60000000 : 1; printf "%.0f", n * f }'; }
# One wrk: "requests/s p50_us p99_us errors". $1 base URL, $2 path prefix,
# $3 threads, $4 connections, $5 source address or "".
wrk_once() {
  local text
  text=$(BIND_SOURCE=$5 LD_PRELOAD=${5:+$out/bind_source.so} PREFIX=$2 \
    wrk -t"$3" -c"$4" -d"${seconds}s" --latency -s "$out/cycle.lua" "$1")
  local rps p50 p99 errors
  rps=$(awk '/Requests\/sec/ { print $2 }' <<<"$text")
  p50=$(to_us "$(awk '$1 == "50%" { print $2 }' <<<"$text")")
  p99=$(to_us "$(awk '$1 == "99%" { print $2 }' <<<"$text")")
  errors=$(awk '/Socket errors|Non-2xx/ { n += 1 } END { print n + 0 }' <<<"$text")
  echo "$rps $p50 $p99 $errors"
}
# 16 connections from 127.0.0.1 (the per-address cap): "requests/s p50 p99".
load16() { wrk_once "$1" "$2" 2 16 ""; }
# 64 connections: four wrk at once, each from its own address 127.0.0.2-5 with
# 16. Requests/s add up; p50 is the mean of the four, p99 the worst of them.
load64() {
  local pids=() i
  for i in 2 3 4 5; do
    wrk_once "$1" "$2" 1 16 "127.0.0.$i" >"$out/wrk64.$i" & pids+=($!)
  done
  wait "${pids[@]}"
  cat "$out"/wrk64.[2-5] | awk '{ r += $1; p += $2; if ($3 > w) w = $3; e += $4 } END { printf "%.2f %.0f %.0f %d\n", r, p / NR, w, e }'
}
h2_rps() {
  local urls=() i
  for i in $(seq -w 1 200); do urls+=("$1$i.mp3"); done
  h2load -D "$seconds" -c 4 -m 32 -t 2 "${urls[@]}" | awk '/^finished in/ { print $4 }'
}
big_speed() { curl -s -o /dev/null -w '%{speed_download}' "$1" | awk '{ printf "%.0f", $1 / 1048576 }'; }

# CPU time (user + system, in clock ticks) of our server or of nginx's workers.
cpu_ticks() {
  local pids
  if [ "$1" = ours ]; then pids=$ours_pid; else pids=$(pgrep -P "$(cat "$out/nginx.pid")"); fi
  for pid in $pids; do awk '{ print $14 + $15 }' "/proc/$pid/stat"; done | awk '{ t += $1 } END { print t + 0 }'
}
median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.2f", a / b }'; }
declare -A figures
keep() { figures[$1]+="$2 "; }  # name, value

echo "measuring $serve against nginx ($workers workers): $runs runs of ${seconds}s per load"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
for run in $(seq "$runs"); do
  for side in ours nginx; do
    if [ "$side" = ours ]; then
      base="http://127.0.0.1:$ours_port"; h2base=$base; prefix="/file-by-path?path=Small/track"; big="/file-by-path?path=big.flac"
    else
      base="http://127.0.0.1:$nginx_port"; h2base="http://127.0.0.1:$nginx_h2_port"; prefix="/Small/track"; big="/big.flac"
    fi
    cpu_before=$(cpu_ticks "$side")
    read -r rps p50 p99 errors < <(load16 "$base" "$prefix")
    keep "$side.cpu16" "$(awk -v t="$(( $(cpu_ticks "$side") - cpu_before ))" -v hz="$(getconf CLK_TCK)" -v r="$rps" \
      -v s="$seconds" 'BEGIN { if (r == 0) print 0; else printf "%.1f", t / hz / (r * s) * 1e6 }')"
    keep "$side.rps16" "$rps"; keep "$side.p50_16" "$p50"; keep "$side.p99_16" "$p99"; keep "$side.err" "$errors"
    read -r rps p50 p99 errors < <(load64 "$base" "$prefix")
    keep "$side.rps64" "$rps"; keep "$side.p50_64" "$p50"; keep "$side.p99_64" "$p99"; keep "$side.err" "$errors"
    keep "$side.h2" "$(h2_rps "$h2base$prefix")"
    keep "$side.big" "$(big_speed "$base$big")"
  done
  echo "run $run done, load average $(cut -d' ' -f1-3 /proc/loadavg)"
done

row() {  # label, figure name, unit, target text, "higher" or "lower" is better
  local o n
  o=$(tr ' ' '\n' <<<"${figures[ours.$2]}" | grep . | median)
  n=$(tr ' ' '\n' <<<"${figures[nginx.$2]}" | grep . | median)
  printf '%-44s %12s %12s %7s  %s\n' "$1" "$o" "$n" "$(ratio "$o" "$n")" "$4"
  printf '%-44s %25s\n' "" "runs: ours ${figures[ours.$2]}| nginx ${figures[nginx.$2]}"
}
echo
printf '%-44s %12s %12s %7s  %s\n' "work (median of $runs runs)" ours nginx ratio target
row "4 KiB files, 16 connections, req/s" rps16 "" ">= 1.0"
row "  p50 latency, us" p50_16 "" "(lower is better)"
row "  p99 latency, us" p99_16 "" "(lower is better)"
row "  server CPU per request, us" cpu16 "" "(lower is better)"
row "4 KiB files, 64 conn. from 4 addresses, req/s" rps64 "" ">= 1.0"
row "  p50 latency, us (mean of the 4 clients)" p50_64 "" "(lower is better)"
row "  p99 latency, us (worst of the 4 clients)" p99_64 "" "(lower is better)"
row "HTTP/2 4 conn. x 32 streams, 4 KiB, req/s" h2 "" ">= 1.0"
row "one 1 GiB download, MiB/s" big "" ">= 1.0 in every run"
echo "failed requests or socket errors reported by wrk (runs with any): ours ${figures[ours.err]}| nginx ${figures[nginx.err]}"

# Peak memory during 8 parallel 1 GiB downloads: a fresh server, so its peak
# (VmHWM) covers these downloads only.
kill "$ours_pid"; wait "$ours_pid" 2>/dev/null || true
start_ours
before_kib=$(awk '/VmHWM/ { print $2 }' "/proc/$ours_pid/status")
pids=()
for _ in $(seq 8); do
  curl -s -o /dev/null "http://127.0.0.1:$ours_port/file-by-path?path=big.flac" & pids+=($!)
done
wait "${pids[@]}"
peak_kib=$(awk '/VmHWM/ { print $2 }' "/proc/$ours_pid/status")
echo "8 parallel 1 GiB downloads: peak RSS $((peak_kib / 1024)) MiB (idle peak $((before_kib / 1024)) MiB)," \
  "ratio to the 32 MiB limit $(ratio "$peak_kib" 32768) (target < 1)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
