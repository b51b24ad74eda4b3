#!/usr/bin/env bash
# Installs qx from a build directory, stripped, and uninstalls it again.
#
#   install-tree.sh install BUILD PREFIX
#   install-tree.sh uninstall PREFIX
#
# Both honour DESTDIR, as `cmake --install` does. An install writes what it
# put there, and the directories it had to make, to
# PREFIX/share/doc/qx/installed (under DESTDIR): an uninstall removes exactly
# those, so it needs neither the build directory nor the same checkout, and
# it never touches what another install (staged elsewhere, or the Debian
# package) put in place.
set -euo pipefail

usage() {
  echo "usage: $0 install BUILD PREFIX | uninstall PREFIX" >&2
  exit 2
}

# Where the record lives, relative to DESTDIR.
record_of() {
  echo "${1%/}/share/doc/qx/installed"
}

install_tree() {
  local build=$1 prefix=$2 destdir=${DESTDIR:-} path
  local record
  record=$(record_of "$prefix")
  # What the install rules put where: an install into a scratch directory.
  trial=$(mktemp -d)
  trap 'rm -rf "$trial"' EXIT
  DESTDIR=$trial cmake --install "$build" --prefix "$prefix" >/dev/null
  local -a made=() files=()
  # DESTDIR itself, if the install makes it.
  if [[ -n $destdir && ! -d $destdir ]]; then made+=("/"); fi
  # The directories that are not there yet, outermost first; those an
  # earlier install made stay on the record.
  while IFS= read -r path; do
    if [[ ! -d $destdir$path ]]; then made+=("$path/"); fi
  done < <(cd "$trial" && find . -mindepth 1 -type d | sed 's|^\.||' | sort)
  if [[ -f $destdir$record ]]; then
    while IFS= read -r path; do
      if [[ $path == */ ]]; then made+=("$path"); fi
    done <"$destdir$record"
  fi
  while IFS= read -r path; do
    files+=("$path")
  done < <(cd "$trial" && find . -type f | sed 's|^\.||' | sort)

  DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" --strip
  files+=("$record")
  printf '%s\n' "${made[@]}" "${files[@]}" | sort -u >"$destdir$record"
}

uninstall_tree() {
  local prefix=$1 destdir=${DESTDIR:-} path
  local record
  record=$(record_of "$prefix")
  if [[ ! -f $destdir$record ]]; then
    echo "qx: no install of qx at $destdir$prefix (no $destdir$record)" >&2
    exit 1
  fi
  local -a entries=()
  mapfile -t entries <"$destdir$record"
  for path in "${entries[@]}"; do
    [[ $path == */ || $path == "$record" ]] && continue
    # Only files under PREFIX, whatever else the record may have come to say.
    if [[ $path != "${prefix%/}/"* || $path == */../* ]]; then
      echo "qx: $destdir$record names $path, outside $prefix: left alone" >&2
      continue
    fi
    rm -f -- "$destdir$path"
    echo "removed $destdir$path"
  done
  rm -f -- "$destdir$record"
  # The directories the install made, innermost first, if nothing else has
  # been put in them since.
  while IFS= read -r path; do
    rmdir -- "$destdir$path" 2>/dev/null || true
  done < <(printf '%s\n' "${entries[@]}" | grep '/$' | sort -r)
}

# The record's paths are absolute, as the install rules give them.
absolute() {
  [[ $1 == /* ]] || { echo "qx: PREFIX must be an absolute path, not $1" >&2; exit 2; }
}

case ${1:-} in
  install) (($# == 3)) || usage; absolute "$3"; install_tree "$2" "$3" ;;
  uninstall) (($# == 2)) || usage; absolute "$2"; uninstall_tree "$2" ;;
  *) usage ;;
esac
