#!/usr/bin/env bash
# `cmake --install` puts a desktop entry and MIME types in place so that a file manager offers
# Orvane for recordings: installs into a scratch prefix and asks the MIME database about them.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

desktop=$prefix/share/applications/orvane.desktop
grep -qx 'Exec=orvane %F' "$desktop"
test -x "$prefix/bin/orvane"
test -f "$prefix/share/icons/hicolor/48x48/apps/orvane.png"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi

command -v update-mime-database >/dev/null || { echo "no update-mime-database: skipped"; exit 77; }
update-mime-database "$prefix/share/mime" 2>/dev/null
for glob in '*.264:video/x-h264' '*.h264:video/x-h264' '*.dat:video/x-dvr-recording'; do
  awk -F: -v type="${glob#*:}" -v pattern="${glob%%:*}" '$2 == type && $3 == pattern { found = 1 }
    END { exit !found }' "$prefix/share/mime/globs2" || { echo "no MIME type for ${glob%%:*}"; exit 1; }
done
# Every type the entry offers to open is known: ours, or the system's own.
types=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' ' ')
for type in $types; do
  grep -qs "^$type\$" "$prefix/share/mime/types" /usr/share/mime/types || { echo "unknown type $type"; exit 1; }
done
echo "desktop entry and MIME types installed"
