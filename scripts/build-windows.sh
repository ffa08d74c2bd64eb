#!/usr/bin/env bash
# Cross-builds the Windows x64 programs into build-windows/ (binaries in
# build-windows/bin/): the application pellora-sync.exe with WebView2Loader.dll and
# THIRD-PARTY-NOTICES.txt beside it, pellora-sync-serve.exe, the libraries, and
# their test programs.
#
#   scripts/build-windows.sh          build
#   scripts/build-windows.sh --test   build, run the tests under Wine, the
#                                     end-to-end check of pellora-sync-serve.exe,
#                                     then pellora-sync.exe on a system without
#                                     WebView2 (Wine, under Xvfb)
#
# The libraries Debian ships only for Linux come from scripts/windows-deps.sh
# (built once per machine into a cache outside the checkout).
set -euo pipefail
cd "$(dirname "$0")/.."
run_tests=false
[ "${1:-}" = --test ] && run_tests=true

# The window embeds the page, built with the npm packages setup.sh installs.
scripts/setup.sh
prefix=$(scripts/windows-deps.sh)
jobs=${PELLORA_JOBS:-$(nproc)}
export CCACHE_BASEDIR=$PWD
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

echo "== Windows: build"
# The page's compressor runs during the build: it is built for this machine.
cmake -S host/tools -B build-windows/build-tools -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build build-windows/build-tools -j "$jobs"
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DPELLORA_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DPELLORA_BUILD_HOST=ON \
  -DPELLORA_EMBED_PAGE_ASSETS="$PWD/build-windows/build-tools/embed_page_assets" "${launcher[@]}" >/dev/null
cmake --build build-windows -j "$jobs"

$run_tests || exit 0

# One Wine prefix for all the tests of this build folder, made once (it takes a
# while); no Mono or Gecko installers, no debug chatter, and no display: nothing
# here opens a window, and CI has none.
# A UTF-8 locale, so Wine reads the Unix file names and arguments as UTF-8.
export WINEPREFIX=$PWD/build-windows/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== Windows: creating the Wine prefix"
  wineboot --init >"$PWD/build-windows/wineboot.log" 2>&1 || { cat "$PWD/build-windows/wineboot.log"; exit 1; }
  wineserver -w  # the prefix is complete once the first Wine session has ended
fi
# The Wine server and Wine's own background programs (services, devices) stay up
# for the whole run and are started here, outside any pipe: started by the first
# test program instead, they would keep its output pipe open and ctest would wait
# on it until the timeout.
wineserver -p
trap 'wineserver -k' EXIT
wine cmd /c exit >/dev/null 2>&1 </dev/null

echo "== Windows: tests under Wine"
# At most 8 test programs at once: with one per core of a 15-core machine, two
# programs hung under Wine. One was a test waiting on std::latch (MinGW's can miss
# its count-down; no test uses it now), the other hung in Wine's process end after
# its test had passed. A test that hangs or fails is run once more before it
# counts as failed, for that second kind; a real failure fails twice.
ctest --test-dir build-windows --output-on-failure -j "$(( jobs < 8 ? jobs : 8 ))" --repeat until-pass:2
echo "== Windows: pellora-sync-serve.exe end to end"
scripts/windows-end-to-end.sh build-windows/bin/pellora-sync-serve.exe
echo "== Windows: pellora-sync.exe without WebView2 (Wine, Xvfb)"
python3 host/tests/windows/missing_webview2_test.py -v
scripts/windows-installers-test.sh build-windows
