#!/usr/bin/env bash
# Sets everything up and runs every test suite; fails on the first failing suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
# Rebuilds after a change, and builds in several checkouts, reuse earlier compiles.
export CCACHE_BASEDIR=$PWD
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

if [ -f console/package.json ]; then
  echo "== page: build and tests"
  (cd console && npm run --silent build && npm run --silent test && npm run --silent test:e2e)
fi

echo "== C++: build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== C++: AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELLORA_SANITIZE=ON -DPELLORA_BUILD_HOST=OFF "${launcher[@]}" >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE no-sanitizer

# The Windows x64 build (MinGW-w64) and its tests under Wine; the libraries it
# needs are built once per machine into a cache outside the checkout.
scripts/build-windows.sh --test

# The packages users install, made from the test build above (no second build: the
# binaries are there, CPack strips them), then checked: the Debian package's files,
# lintian and AppStream, and the per-user archive installed and started.
echo "== packages: build and checks"
PELLORA_PACKAGE_BUILD=build PELLORA_DIST=build/dist scripts/package.sh
PELLORA_DIST=build/dist scripts/check-packages.sh
