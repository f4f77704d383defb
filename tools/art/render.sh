#!/usr/bin/env bash
# Renders the bundle's images and the host icon from the SVG sources beside this script.
# Run by hand after changing a source; the PNG and ICO files are committed.
# Needs rsvg-convert (librsvg2-bin) and icotool (icoutils).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
assets=$root/dist/assets
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
mkdir -p "$assets/appicons" "$root/icons"

# word and sign mark in white and in the dark variant
for m in word mark; do
  rsvg-convert "$here/logo-$m.svg" -o "$assets/logo-$m-white.png"
  sed 's/#FFFFFF/#1C1C1E/g' "$here/logo-$m.svg" > "$tmp/logo-$m-dark.svg"
  rsvg-convert "$tmp/logo-$m-dark.svg" -o "$assets/logo-$m-dark.png"
done

# page icons are full squares (the system rounds them); the host icon has its own rounded corners
sed 's/RADIUS/0/' "$here/appicon.svg" > "$tmp/square.svg"
sed 's/RADIUS/112/' "$here/appicon.svg" > "$tmp/rounded.svg"
for s in 180 512; do
  rsvg-convert -w "$s" -h "$s" "$tmp/square.svg" -o "$assets/appicons/velmor-trade-$s.png"
done
rsvg-convert -w 512 -h 512 "$tmp/rounded.svg" -o "$root/icons/icon.png"
sizes=(16 24 32 48 64 256)
for s in "${sizes[@]}"; do rsvg-convert -w "$s" -h "$s" "$tmp/rounded.svg" -o "$tmp/icon-$s.png"; done
# the 256 px image is stored as PNG inside the ICO, the smaller ones as 32-bit bitmaps
icotool -c -o "$root/icons/icon.ico" "$tmp"/icon-{16,24,32,48,64}.png -r "$tmp/icon-256.png"
echo "rendered into $assets and $root/icons"
