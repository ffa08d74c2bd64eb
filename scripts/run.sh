#!/usr/bin/env bash
# Sets everything up, builds, and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/bin/pellora-sync ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/pellora-sync
fi
[ -x build/bin/pellora-sync ] && echo "run: no display found; starting the headless sharing service instead" >&2
exec build/bin/pellora-sync-serve "${@:-$HOME/Music}"
