#!/usr/bin/env bash
# Installs every Debian and npm package the project needs. Quiet and quick when
# everything is already there, so the run and test commands can call it each time.
set -euo pipefail
cd "$(dirname "$0")/.."

wanted=$(grep -v -e '^#' -e '^$' scripts/debian-packages.txt)
missing=()
for pkg in $wanted; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
# Debian's nodejs comes without npm; a Node.js build that bundles npm needs nothing more.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ -f console/package.json ]; then
  # Reinstall only when the lock file changed since the last install.
  stamp=console/node_modules/.package-lock.stamp
  if [ ! -f "$stamp" ] || ! cmp -s console/package-lock.json "$stamp"; then
    echo "setup: installing npm packages"
    (cd console && npm ci --no-audit --no-fund --loglevel=error)
    cp console/package-lock.json "$stamp"
  fi
fi
