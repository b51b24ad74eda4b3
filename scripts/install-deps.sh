#!/usr/bin/env bash
# Installs the Debian packages that a make target needs, by set:
#
#   install-deps.sh SET...
#
#   run      build and run the program: debian/control's Build-Depends, the
#            compiler and make
#   windows  cross-build the Windows program and its zip
#   deb      build the Debian package and check it with lintian
#   web      build the web page: Emscripten, Node.js, and rsvg-convert and
#            netpbm for its icons
#   fuzz     build and run the fuzzers: clang with libFuzzer, locales
#   pictures make the README's pictures: a virtual X display, xterm, tmux,
#            xwd and netpbm
#   test     run the tests: test libraries, sound servers, Wine, man, Chromium,
#            Firefox with npm for their driver, WebKit's MiniBrowser with its
#            WebDriver, a virtual X display and GStreamer for its sound, and
#            the fuzzers
#
# Idempotent: when every package is present it does nothing. On a system
# without dpkg/apt-get it prints what to install and fails. To add a set,
# add a list named set_NAME below and a line above.
set -euo pipefail

# What building the program needs is what building its package needs:
# debian/control's Build-Depends, each package by its name (the first of
# alternatives, without versions, architectures or build profiles), but
# debhelper, which only the package's build runs (the deb set brings it);
# and the compiler and make, which Debian takes for granted in a build
# (build-essential) and so leaves out of Build-Depends.
build_depends() {
  awk '/^[^ \t]/ { in_field = /^Build-Depends:/ } in_field' "$1" |
    sed '1s/^Build-Depends://' | tr ',' '\n' |
    sed 's/|.*//; s/[[(<].*//; s/:.*//; s/[[:space:]]//g' | sed '/^$/d; /^debhelper-compat$/d'
}
mapfile -t set_run < <(build_depends "$(dirname "$0")/../debian/control")
((${#set_run[@]})) || { echo "qx: no Build-Depends found in debian/control" >&2; exit 1; }
set_run+=(g++ make)

set_windows=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
)
set_deb=(
  build-essential debhelper dpkg-dev fakeroot lintian
)
set_web=(
  emscripten nodejs librsvg2-bin netpbm fonts-dejavu-core
)
set_fuzz=(
  clang locales
)
set_pictures=(
  xvfb xterm x11-apps x11-utils netpbm fonts-dejavu-core tmux
)
set_test=(
  clang
  libgtest-dev libgmock-dev
  pulseaudio pulseaudio-utils libasound2-plugins locales
  pipewire pipewire-bin pipewire-pulse wireplumber dbus
  wine wine64
  man-db
  chromium firefox-esr npm
  webkit2gtk-driver xvfb
  gstreamer1.0-pulseaudio gstreamer1.0-plugins-good gstreamer1.0-plugins-base gstreamer1.0-gl
)

usage() {
  echo "usage: $0 SET... (sets: $(compgen -A variable set_ | sed 's/^set_//' | tr '\n' ' '))" >&2
  exit 2
}

(($#)) || usage
packages=()
for set in "$@"; do
  declare -p "set_$set" >/dev/null 2>&1 || usage
  declare -n list="set_$set"
  packages+=("${list[@]}")
  unset -n list
done

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "qx: not a Debian system; please install the equivalents of: ${packages[*]}" >&2
  exit 1
fi

# A package is there when it is installed, or when an installed package
# provides it (Node.js from its makers' own repository provides npm).
provided=" $(dpkg-query -W -f='${db:Status-Status} ${Provides}\n' 2>/dev/null |
  sed -n 's/^installed //p' | tr ',' '\n' | sed 's/(.*)//; s/ //g' | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
  if [[ $(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null) != installed && $provided != *" $p "* ]]; then
    missing+=("$p")
  fi
done
((${#missing[@]})) || exit 0

sudo=()
if ((EUID != 0)); then
  if command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
  else
    echo "qx: please install as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

# Another apt may be at work (an upgrade, another build): wait for it.
# apt-get install waits for the dpkg lock by itself; update does not wait for
# the lock on the package lists, so it is tried again while that is held.
lock_wait_seconds=600
update_package_lists() {
  local errors waited=0
  errors=$(mktemp)
  until "${sudo[@]}" apt-get update -qq 2>"$errors"; do
    if ! grep -q 'Could not get lock' "$errors" || ((waited >= lock_wait_seconds)); then
      cat "$errors" >&2
      rm -f "$errors"
      return 1
    fi
    sleep 5
    waited=$((waited + 5))
  done
  rm -f "$errors"
}

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
update_package_lists
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=$lock_wait_seconds install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
