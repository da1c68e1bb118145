#!/bin/sh
# Makes the README's pictures of the frame sheet with ImageMagick:
#   tunnix_preview.gif  the 21 frames at natural size, looping at 20 frames a second
#   tunnix_contact.png  all 21 frames in cycle order, numbered, 7 across
# usage: preview.sh [SHEET.bmp] [OUTDIR]   (defaults: the committed sheet, assets/preview)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
sheet=${1:-$root/assets/tunnix_frames.bmp}
out=${2:-$root/assets/preview}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Tiles come out row by row from the top-left: the sheet's own cell order.
convert "$sheet" -crop 240x180 +repage "$work/frame_%02d.png"
count=$(ls "$work"/frame_*.png | wc -l)
[ "$count" -eq 21 ] || { echo "preview.sh: expected 21 cells, got $count" >&2; exit 1; }

# Each frame has at most 256 colours, so the GIF shows them exactly; -strip keeps out dates.
convert -delay 5 -loop 0 "$work"/frame_*.png -strip "$out/tunnix_preview.gif"
# Background and label colours are the sheet's first and last entries and the labels are not
# smoothed, so the contact sheet keeps to the sheet's 256 colours and stores as an exact PNG8.
bg='#0b0713'
for k in $(seq 0 20); do
  f=$(printf '%s/frame_%02d.png' "$work" "$k")
  convert "$f" -bordercolor "$bg" -border 3 -background "$bg" -gravity south -splice 0x18 \
    +antialias -fill white -font DejaVu-Sans -pointsize 13 -annotate +0+3 "$k" "$work/tile_$(printf %02d "$k").png"
done
for row in 0 1 2; do
  tiles=""
  for col in 0 1 2 3 4 5 6; do tiles="$tiles $(printf '%s/tile_%02d.png' "$work" $((row * 7 + col)))"; done
  convert $tiles +append "$work/row_$row.png"
done
convert "$work"/row_0.png "$work"/row_1.png "$work"/row_2.png -append \
  -define png:exclude-chunks=date,time -strip "PNG8:$out/tunnix_contact.png"
echo "wrote $out/tunnix_preview.gif and $out/tunnix_contact.png"
