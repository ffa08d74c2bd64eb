#!/usr/bin/env bash
# Checks that no include in the sharing service runs up a floor. From the bottom:
#   0  server/src/*.{cpp,hpp}  the process's ground: its runtime and pools,
#                              logging, CPUs, the open-files limit, the LAN
#                              address, the limits. They include no folder.
#   1  data/  net/             files, names and listings; sockets, waits and
#                              connection control. Neither includes the other.
#   2  http/                   the protocols, on data/ and net/
#   3  routes/                 the answers, on http/, data/ and net/
#   4  server/                 the wiring: the lifecycle, listeners, connections
# A folder includes its own floor's files and those below. The public headers
# (server/include/) include none of server/src. A folder missing here fails the
# check until it is given its floor.
# Usage: check-include-floors.sh [SERVER_DIR]  (default: the server beside scripts/)
set -euo pipefail
server=${1:-"$(dirname "$0")/../server"}
src="$server/src"

floor_of() {
  case "$1" in
    '') echo 0 ;;
    data | net) echo 1 ;;
    http) echo 2 ;;
    routes) echo 3 ;;
    server) echo 4 ;;
    *) echo unknown ;;
  esac
}

failures=0
fail() {
  echo "$1" >&2
  failures=$((failures + 1))
}

for folder in "$src"/*/; do
  folder=$(basename "$folder")
  [ "$(floor_of "$folder")" = unknown ] && fail "server/src/$folder/: a folder with no floor; give it one in $0"
done

# Every quoted include of server/src and of the public headers, as FILE:LINE:TARGET.
while IFS=: read -r file line target; do
  relative=${file#"$src"/}
  case "$relative" in
    */*) from=${relative%%/*} ;;
    *) from= ;;
  esac
  case "$file" in
    "$server"/include/*) from=public ;;
  esac
  case "$target" in
    pellora_sync_server/* | pellora_common/*) continue ;;  # the public vocabulary
    *..*) fail "${file#"$server"/}:$line: includes \"$target\", a path out of its folder"; continue ;;
    */*) to=${target%%/*} ;;
    *)
      # No folder named: the file's own folder, or else the ground.
      [ -n "$from" ] && [ "$from" != public ] && [ -f "$src/$from/$target" ] && continue
      to=
      ;;
  esac
  if [ "$from" = public ]; then
    fail "${file#"$server"/}:$line: the public header includes \"$target\" of server/src"
    continue
  fi
  [ "$to" = "$from" ] && continue
  from_floor=$(floor_of "$from")
  to_floor=$(floor_of "$to")
  if [ "$to_floor" = unknown ] || [ "$to_floor" -ge "$from_floor" ]; then
    fail "${file#"$server"/}:$line: includes \"$target\" (floor $to_floor) from floor $from_floor"
  fi
done < <(grep -rHnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' --include='*.cpp' --include='*.hpp' \
           "$src" "$server/include" | sed -E 's/:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)"$/:\1/')

if [ "$failures" -gt 0 ]; then
  echo "$failures include(s) out of their floor" >&2
  exit 1
fi
echo "every include of server/src stays on its floor or below"
