#!/usr/bin/env bash
# Checks what scripts/package.sh wrote to dist/ (PELLORA_DIST): the Debian package's
# fields and files, lintian (no errors) and appstreamcli on its metadata, and the
# per-user archive installed into a fresh home, its application started under Xvfb.
#
#   scripts/check-packages.sh [VERSION]
set -euo pipefail
cd "$(dirname "$0")/.."
version=${1:-$(sed -n 's/^set(PELLORA_VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)}
dist=$(realpath -m "${PELLORA_DIST:-dist}")
deb=$dist/pellora-sync_${version}_amd64.deb
archive=$dist/pellora-sync-$version-linux-x86_64.tar.gz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "check-packages: $*" >&2
  exit 1
}

echo "== packages: $deb"
info=$(dpkg-deb --info "$deb")
for field in "Package: pellora-sync" "Version: $version" "Architecture: amd64" "Depends: .*libwxgtk-webview3.2-1"; do
  grep -q "^ $field" <<<"$info" || fail "the package's control data lacks '$field'"
done
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for path in usr/bin/pellora-sync usr/bin/pellora-sync-serve \
  usr/share/applications/app.pellora.sync.desktop usr/share/metainfo/app.pellora.sync.metainfo.xml \
  usr/share/icons/hicolor/32x32/apps/pellora-sync.png usr/share/icons/hicolor/128x128/apps/pellora-sync.png \
  usr/share/icons/hicolor/256x256/apps/pellora-sync.png usr/share/icons/hicolor/scalable/apps/pellora-sync.svg \
  usr/share/man/man1/pellora-sync.1.gz usr/share/man/man1/pellora-sync-serve.1.gz \
  usr/share/pellora-sync/install-kind usr/share/doc/pellora-sync/copyright usr/share/doc/pellora-sync/changelog.gz; do
  grep -qx "\./$path" <<<"$contents" || fail "the package lacks /$path"
done
dpkg-deb -x "$deb" "$work/deb"
[ "$(cat "$work/deb/usr/share/pellora-sync/install-kind")" = deb ] || fail "the package does not record its install kind"
# apt can install it here: every dependency is known to this system.
apt-get install --simulate --no-install-recommends "$deb" >/dev/null || fail "apt cannot install $deb"
echo "== packages: lintian"
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "== packages: appstreamcli validate"
appstreamcli validate --no-net --pedantic "$work/deb/usr/share/metainfo/app.pellora.sync.metainfo.xml"

echo "== packages: $archive installed for a user, started under Xvfb"
PELLORA_ARCHIVE=$archive python3 host/tests/app/package_test.py -v
