#!/bin/sh
# Installs Pellora Sync for the current user, no root needed: the programs into
# ~/.local/bin, the menu entry, icons, metadata and man pages below
# ${XDG_DATA_HOME:-~/.local/share}. A copy installed this way updates itself by
# replacing its own executable. Run it from the unpacked archive:
#   ./install.sh             install (again: replaces the installed files)
#   ./install.sh --uninstall remove them
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$HOME/.local/bin
data=${XDG_DATA_HOME:-$HOME/.local/share}

# Every file this installs, as SOURCE TARGET: the archive's bin/ goes to ~/.local/bin,
# its share/ to the data folder. Menu entries are written apart (below).
files() {
  (cd "$here" && find bin share -type f ! -path 'share/applications/*' | sort) | while read -r source; do
    case $source in
      bin/*) echo "$source $bin/${source#bin/}" ;;
      share/*) echo "$source $data/${source#share/}" ;;
    esac
  done
}
menu_entries() { (cd "$here/share/applications" && ls -- *.desktop); }

if [ "${1:-}" = --uninstall ]; then
  files | while read -r source target; do rm -f "$target"; done
  for entry in $(menu_entries); do rm -f "$data/applications/$entry"; done
  echo "Pellora Sync is removed."
  exit 0
fi
if [ $# -gt 0 ]; then
  echo "usage: $0 [--uninstall]" >&2
  exit 2
fi

files | while read -r source target; do
  mkdir -p "$(dirname "$target")"
  # Beside the target and then renamed: a running copy keeps its old file.
  cp "$here/$source" "$target.new"
  mv -f "$target.new" "$target"
done
# The menu entry names the program by its full path: ~/.local/bin is not always
# on the desktop session's PATH.
mkdir -p "$data/applications"
for entry in $(menu_entries); do
  sed "s|^Exec=pellora-sync|Exec=$bin/pellora-sync|" "$here/share/applications/$entry" > "$data/applications/$entry"
done
echo "Pellora Sync is installed: $bin/pellora-sync (and in the application menu)."
