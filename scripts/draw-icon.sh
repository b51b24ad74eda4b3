#!/usr/bin/env bash
# Draws one of the page's icons from its SVG picture at a size, as a PNG of
# 16 shades (grey letters on black need no more), small to load:
#
#   draw-icon.sh SVG SIZE OUT_PNG
set -euo pipefail

(($# == 3)) || { echo "usage: $0 SVG SIZE OUT_PNG" >&2; exit 2; }
rsvg-convert --width "$2" --height "$2" "$1" | pngtopnm | pnmquant 16 2>/dev/null | pnmtopng -compression 9 >"$3.new"
mv "$3.new" "$3"
