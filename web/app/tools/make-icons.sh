#!/usr/bin/env bash
# Regenerates the application icons in web/app/public from shapes alone (no fonts), so the
# same ImageMagick gives the same bytes. Run by hand when the mark changes; the PNGs and
# the favicon are committed.
set -euo pipefail
cd "$(dirname "$0")/../public"

# The mark on a 512 × 512 canvas: a rounded green tile with a white K made of three bars.
draw_mark() {
  local size=$1 out=$2
  convert -size 512x512 xc:none \
    -fill '#46604F' -draw 'roundrectangle 0,0 511,511 96,96' \
    -fill '#FFFFFF' \
    -draw 'rectangle 150,110 218,402' \
    -draw 'polygon 218,262 330,110 412,110 268,296' \
    -draw 'polygon 250,250 300,220 412,402 330,402' \
    -resize "${size}x${size}" \
    -strip -define png:exclude-chunks=date,time,tIME,tEXt,zTXt,iTXt \
    "$out"
}

draw_mark 512 icon-512.png
draw_mark 192 icon-192.png
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 32 48; do draw_mark "$size" "$tmp/$size.png"; done
convert "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" -strip favicon.ico
