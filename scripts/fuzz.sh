#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time:
# query extraction, byte ranges, and download path resolution.
# usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELLORA_FUZZ=ON -DPELLORA_BUILD_HOST=OFF >/dev/null
targets=(fuzz_query_param fuzz_byte_range fuzz_download_path)
nice cmake --build build-fuzz --target "${targets[@]}"
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  build-fuzz/bin/"$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    "$corpus" "server/fuzz/corpus/$name"
done
