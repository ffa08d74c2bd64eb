#!/usr/bin/env bash
# Makes what users install, in dist/ (PELLORA_DIST):
#   pellora-sync_VERSION_amd64.deb                 the Debian package (CPack)
#   pellora-sync-VERSION-linux-x86_64.tar.gz       the per-user archive, with install.sh
#   pellora-sync-VERSION-linux-x86_64              its executable alone: what a per-user
#                                                  copy downloads when it updates itself
#   pellora-sync-serve-VERSION-windows-x86_64.zip  the Windows headless tool, when the
#                                                  Windows build (build-windows/) is there
#   pellora-sync-VERSION-windows-x86_64-setup.exe  the Windows installers (per user, per
#   pellora-sync-VERSION-windows-x86_64.msi        machine), when that build holds the
#                                                  application; never without it
#
#   scripts/package.sh [VERSION]     VERSION is MAJOR.MINOR.PATCH (default: the project's)
#
# The binaries come from a Release build in build-release/; PELLORA_PACKAGE_BUILD names
# another build folder to reuse (CI reuses its test build). PELLORA_UPDATE_ENDPOINT and
# PELLORA_UPDATE_PUBKEY, when set, are the release's update settings.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

version=${1:-$(sed -n 's/^set(PELLORA_VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)}
if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "package: VERSION must be MAJOR.MINOR.PATCH, not '$version'" >&2
  exit 2
fi
build=${PELLORA_PACKAGE_BUILD:-build-release}
dist=$(realpath -m "${PELLORA_DIST:-dist}")
jobs=${PELLORA_JOBS:-$(nproc)}
export CCACHE_BASEDIR=$PWD

settings=(-DPELLORA_VERSION="$version")
[ -n "${PELLORA_UPDATE_ENDPOINT+set}" ] && settings+=(-DPELLORA_UPDATE_ENDPOINT="$PELLORA_UPDATE_ENDPOINT")
[ -n "${PELLORA_UPDATE_PUBKEY+set}" ] && settings+=(-DPELLORA_UPDATE_PUBKEY="$PELLORA_UPDATE_PUBKEY")
if [ ! -f "$build/CMakeCache.txt" ]; then
  settings+=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
  command -v ccache >/dev/null && settings+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
echo "== package: building $version in $build"
cmake -S . -B "$build" "${settings[@]}" >/dev/null
cmake --build "$build" -j "$jobs" --target pellora-sync pellora-sync-serve man_pages debian_changelog

mkdir -p "$dist"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== package: Debian package"
(cd "$build" && cpack -G DEB -B "$work/cpack" >/dev/null) || {
  cat "$work"/cpack/_CPack_Packages/*/DEB/*.log 2>/dev/null >&2 || true
  exit 1
}
cp "$work/cpack/pellora-sync_${version}_amd64.deb" "$dist/"

echo "== package: per-user archive"
stage=$work/pellora-sync-$version
cmake --install "$build" --prefix "$stage" --strip >/dev/null
install -m 755 host/packaging/linux/install.sh "$stage/install.sh"
tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner -czf \
  "$dist/pellora-sync-$version-linux-x86_64.tar.gz" "pellora-sync-$version"
install -m 755 "$stage/bin/pellora-sync" "$dist/pellora-sync-$version-linux-x86_64"

if [ -f build-windows/CMakeCache.txt ]; then
  echo "== package: Windows headless tool"
  cmake -S . -B build-windows -DPELLORA_VERSION="$version" >/dev/null
  cmake --build build-windows -j "$jobs"
  rm -f "$dist/pellora-sync-serve-$version-windows-x86_64.zip"
  zip -j -q -X "$dist/pellora-sync-serve-$version-windows-x86_64.zip" build-windows/bin/pellora-sync-serve.exe
  rm -f "$dist/pellora-sync-$version-windows-x86_64-setup.exe" "$dist/pellora-sync-$version-windows-x86_64.msi"
  if [ -f build-windows/bin/pellora-sync.exe ]; then
    echo "== package: Windows installers"
    host/packaging/windows/installer/make-installers.sh build-windows/bin "$version" "$dist" >/dev/null
  else
    # release.sh refuses a dist/ with Windows files but no application.
    echo "== package: NO Windows installers: the Windows build has no application (build-windows/bin/pellora-sync.exe)" >&2
  fi
else
  echo "== package: no Windows build (scripts/build-windows.sh makes one): the Windows zip is left out"
fi
ls -l "$dist"
