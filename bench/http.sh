#!/usr/bin/env bash
# Compares the sharing service with nginx (sendfile on) serving the same files on
# loopback, over HTTP/1.1 and over cleartext HTTP/2 (nginx's own, on a second
# port). Prints every measured figure, its ratio and the load average. Not part of CI; needs root (or sudo) once to install nginx and wrk.
# usage: bench/http.sh [SECONDS_PER_LOAD_RUN]   (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}

missing=()
for pkg in nginx wrk nghttp2-client curl; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
nice cmake --build build --target pellora-sync-serve >/dev/null

out=$PWD/bench/out
files=$out/files
mkdir -p "$files/Small"
for i in $(seq -w 1 200); do
  [ -f "$files/Small/track$i.mp3" ] || head -c 4096 /dev/urandom > "$files/Small/track$i.mp3"
done
[ -f "$files/big.flac" ] || head -c 1G /dev/zero > "$files/big.flac"

ours_port=18081
nginx_port=18082
nginx_h2_port=18083
cat > "$out/nginx.conf" <<CONF
worker_processes auto;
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
mkdir -p "$out/tmp"

build/bin/pellora-sync-serve --bind 127.0.0.1:$ours_port "$files" >"$out/serve.log" 2>&1 &
ours_pid=$!
nginx -c "$out/nginx.conf"
cleanup() {
  kill "$ours_pid" 2>/dev/null || true
  [ -f "$out/nginx.pid" ] && kill "$(cat "$out/nginx.pid")" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$ours_port/files" && curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && break
  sleep 0.1
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"

# Small files: wrk cycles through the 200 files with 64 connections.
cat > "$out/cycle.lua" <<'LUA'
local prefix = os.getenv("PREFIX")
local i = 0
request = function()
  i = i % 200 + 1
  return wrk.format("GET", string.format("%s%03d.mp3", prefix, i))
end
LUA
wrk_rps() { PREFIX=$1 wrk -t2 -c64 -d"${seconds}s" -s "$out/cycle.lua" "$2" | awk '/Requests\/sec/ { print $2 }'; }
ours_rps=$(wrk_rps "/file-by-path?path=Small/track" "http://127.0.0.1:$ours_port")
nginx_rps=$(wrk_rps "/Small/track" "http://127.0.0.1:$nginx_port")
echo "small files, 64 connections: ours $ours_rps req/s, nginx $nginx_rps req/s, ratio $(ratio "$ours_rps" "$nginx_rps") (target >= 0.9)"

# One 1 GiB download, best of three.
best_speed() {
  local best=0 speed
  for _ in 1 2 3; do
    speed=$(curl -s -o /dev/null -w '%{speed_download}' "$1")
    best=$(awk -v a="$best" -v b="$speed" 'BEGIN { print (b > a ? b : a) }')
  done
  echo "$best"
}
ours_speed=$(best_speed "http://127.0.0.1:$ours_port/file-by-path?path=big.flac")
nginx_speed=$(best_speed "http://127.0.0.1:$nginx_port/big.flac")
echo "1 GiB download: ours $(awk -v s="$ours_speed" 'BEGIN { printf "%.0f", s / 1048576 }') MiB/s," \
  "nginx $(awk -v s="$nginx_speed" 'BEGIN { printf "%.0f", s / 1048576 }') MiB/s, ratio $(ratio "$ours_speed" "$nginx_speed") (target >= 1.0)"

# Peak memory during 8 parallel 1 GiB downloads: a fresh server, so its peak
# (VmHWM) covers these downloads only.
kill "$ours_pid"; wait "$ours_pid" 2>/dev/null || true
build/bin/pellora-sync-serve --bind 127.0.0.1:$ours_port "$files" >"$out/serve.log" 2>&1 &
ours_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$ours_port/files" && break; sleep 0.1; done
before_kib=$(awk '/VmHWM/ { print $2 }' "/proc/$ours_pid/status")
pids=()
for _ in $(seq 8); do
  curl -s -o /dev/null "http://127.0.0.1:$ours_port/file-by-path?path=big.flac" & pids+=($!)
done
wait "${pids[@]}"
peak_kib=$(awk '/VmHWM/ { print $2 }' "/proc/$ours_pid/status")
echo "8 parallel 1 GiB downloads: peak RSS $((peak_kib / 1024)) MiB (idle peak $((before_kib / 1024)) MiB)," \
  "ratio to the 32 MiB limit $(ratio "$peak_kib" 32768) (target < 1)"

# HTTP/2: 4 connections with 100 concurrent streams each, the same small files
# from us and from nginx's cleartext HTTP/2.
h2_rps() {
  local urls=() i
  for i in $(seq -w 1 200); do urls+=("$1$i.mp3"); done
  h2load -D "$seconds" -c 4 -m 100 -t 2 "${urls[@]}" | awk '/^finished in/ { print $4 }'
}
ours_h2=$(h2_rps "http://127.0.0.1:$ours_port/file-by-path?path=Small/track")
nginx_h2=$(h2_rps "http://127.0.0.1:$nginx_h2_port/Small/track")
echo "HTTP/2 4 connections x 100 streams: ours $ours_h2 req/s, nginx $nginx_h2 req/s," \
  "ratio $(ratio "$ours_h2" "$nginx_h2") (target >= 0.8)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
