#!/usr/bin/env bash
# The README's pictures of the show, made from the real program and page,
# each a moment after the credits, with the clicks' characters coming:
#
#   make-pictures.sh QX_BINARY PAGE_DIR NODE_MODULES OUT_DIR
#
# Each picture is grey text on black, kept small as a PNG of 16 shades.
#   OUT_DIR/terminal.png    qx in an xterm of 80 x 25 on a virtual X display
#   OUT_DIR/page-desk.png   the page in headless Chromium, in a desk's window
#   OUT_DIR/page-phone.png  the same on a phone's screen
#   OUT_DIR/page-desk-zoomed.png, OUT_DIR/page-phone-large-text.png
#                           the desk's window zoomed to 200 %, and the phone
#                           at a larger text size, as their windows show them
#
# NODE_MODULES holds puppeteer-core (the browser tests install it). Each show
# plays through a private PulseAudio server, as the tests' shows do, so that
# it has its sound and says nothing about its absence.
set -euo pipefail

(($# == 4)) || { echo "usage: $0 QX_BINARY PAGE_DIR NODE_MODULES OUT_DIR" >&2; exit 2; }
qx=$(realpath "$1")
page=$(realpath "$2")
node_modules=$(realpath "$3")
out=$4
here=$(dirname "$(realpath "$0")")
mkdir -p "$out"
out=$(realpath "$out")

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  tmux -L qx-picture kill-server 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  "$here/sound-test-server.sh" stop "$work/sound" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

"$here/sound-test-server.sh" start pulseaudio "$work/sound" >/dev/null
export PULSE_SERVER=unix:$work/sound/native

# The terminal: qx under tmux (which tells when the credits are on the
# screen and takes the key) in an xterm, on a display of its own.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1200x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$display xterm -T qx -geometry 80x25+0+0 -fa 'DejaVu Sans Mono' -fs 11 -bg black -fg '#c0c0c0' \
  -e tmux -L qx-picture -f /dev/null new-session -s show "'$qx'" \; set status off &
until tmux -L qx-picture capture-pane -p -t show 2>/dev/null | grep -q 'Press any key'; do sleep 0.2; done
tmux -L qx-picture send-keys -t show Space
until tmux -L qx-picture capture-pane -p -t show | grep -q 'Brought to you by'; do sleep 0.05; done
sleep 0.3
xwd -display "$display" -name qx -silent | xwdtopnm 2>/dev/null >"$work/terminal.pnm"

# The page, at the same moment of its show.
NODE_PATH=$node_modules node "$here/picture-page.js" "$page" "$work"

for picture in terminal page-desk page-phone page-desk-zoomed page-phone-large-text; do
  [[ -f $work/$picture.pnm ]] || pngtopnm "$work/$picture.png" >"$work/$picture.pnm"
  pnmquant 16 "$work/$picture.pnm" 2>/dev/null | pnmtopng -compression 9 >"$out/$picture.png"
done
ls -l "$out"/*.png
